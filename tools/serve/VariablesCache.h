#pragma once
// GET /api/variables as codec::JsonRecordList gives it, formatted again only
// for the records that changed since the last request: many viewers asking
// between two changes cost a copy of the area and a compare, not a format
// of every value each.

#include <mutex>
#include <string>
#include <vector>

#include "Record.h"

namespace tolsa::serve {

class VariablesCache {
public:
    // The same text as codec::JsonRecordList(records). From any thread.
    std::string Json(const std::vector<codec::Record>& records);

private:
    std::mutex mutex_;
    std::vector<codec::Record> records_;  // as last formatted
    std::vector<std::string> objects_;    // each record's object
    std::string joined_;
};

}  // namespace tolsa::serve
