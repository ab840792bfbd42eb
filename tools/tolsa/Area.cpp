/*
 * Connects command-line references to the attached area. One helper opens the area or prints why
 * not; the other turns #INDEX or a full name into a record index, with a message when nothing
 * matches.
 */
#include "Area.h"


namespace tolsa::tool {

std::unique_ptr<AttachedArea> AttachOrComplain() {
    std::string why;
    auto area = AttachedArea::Open(&why);
    if (area == nullptr) Complain(why);
    return area;
}

Target Resolve(const AttachedArea& area, std::string_view reference) {
    Target target;
    const int32_t count = area.Count();
    if (!reference.empty() && reference[0] == '#') {
        const std::string_view digits = reference.substr(1);
        // The range 0..count-1 rejects any index out of range. With 3 records, #5 gives "(there
        // are 3: #0 to #2)"; with none, every index fails.
        const auto index = WholeNumber(digits, 0, count - 1);
        if (!index) {
            target.why = "no variable at index " + std::string(digits) +
                         (count == 0 ? std::string(" (the area holds no named record)")
                                     : " (there are " + std::to_string(count) + ": #0 to #" +
                                           std::to_string(count - 1) + ")");
            return target;
        }
        target.found = true;
        target.index = static_cast<int32_t>(*index);
        return target;
    }
    // An index built as start-up builds it, so that a name declared twice
    // finds the record every client of the library finds.
    target.index = area.Find(reference);
    target.found = target.index >= 0;
    if (!target.found) target.why = "no variable named " + std::string(reference);
    return target;
}

}  // namespace tolsa::tool
