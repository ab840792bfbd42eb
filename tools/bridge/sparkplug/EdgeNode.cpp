/*
 * Builds the Sparkplug B messages of one edge node and reads its commands, without the network.
 * Connect moves bdSeq on, and both Death and Birth carry it. Birth resets seq to 0, and each
 * non-empty Data increments it; both numbers stay within 0..255. Birth and Data refill the same
 * metrics list and encode into the same buffer, so the reference either returns is overwritten by
 * the next call of either. ReadCommand resolves each metric to a record by name or alias and
 * checks it against the writable flags before it yields write bytes.
 */
#include "EdgeNode.h"

#include "Metrics.h"

namespace tolsa::sparkplug {
namespace {

constexpr std::string_view kNamespace = "spBv1.0";

std::string Describe(const InMetric& metric) {
    // A name whose decoded length exceeds the kept text is shown with "..." so the refusal does
    // not pass a truncated name off as whole.
    if (metric.name) return "'" + metric.name->kept + (metric.name->length > metric.name->kept.size() ? "...'" : "'");
    if (metric.alias) return "alias " + std::to_string(*metric.alias);
    return "a metric with neither name nor alias";
}

}  // namespace

Topics TopicsOf(std::string_view group, std::string_view node) {
    auto topic = [&](std::string_view kind) {
        // Group "g" and node "n" give "spBv1.0/g/NBIRTH/n" for the birth.
        return std::string(kNamespace) + "/" + std::string(group) + "/" + std::string(kind) + "/" + std::string(node);
    };
    return Topics{topic("NBIRTH"), topic("NDATA"), topic("NDEATH"), topic("NCMD")};
}

std::string StateTopic(std::string_view host) { return std::string(kNamespace) + "/STATE/" + std::string(host); }

EdgeNode::EdgeNode(std::vector<bool> published, std::vector<bool> writable)
    : published_(std::move(published)), writable_(std::move(writable)) {}

void EdgeNode::SetRecords(std::vector<bool> published, std::vector<bool> writable) {
    published_ = std::move(published);
    writable_ = std::move(writable);
}

void EdgeNode::Connect() { bd_seq_ = (bd_seq_ + 1) & 0xFF; }

std::vector<unsigned char> EdgeNode::Death(uint64_t now_ms) const {
    OutMetric bd_seq;
    bd_seq.name = kBdSeq;
    bd_seq.value.type = DataType::UInt64;
    bd_seq.value.integer = bd_seq_;
    std::vector<unsigned char> out;
    // Holds only the bdSeq metric and no seq, pairing this death with the birth that carries the
    // same bdSeq.
    Encode(OutPayload{now_ms, std::nullopt, std::span<const OutMetric>(&bd_seq, 1)}, out);
    return out;
}

uint64_t EdgeNode::NextSeq() {
    seq_ = (seq_ + 1) & 0xFF;
    return seq_;
}

const std::vector<unsigned char>& EdgeNode::Birth(const std::vector<codec::Record>& records, uint64_t now_ms) {
    metrics_.clear();
    for (const codec::Record& record : records) {
        const auto index = static_cast<std::size_t>(record.index);
        // An index past the flags counts as unpublished.
        if (index >= published_.size() || !published_[index]) continue;
        OutMetric& metric = metrics_.emplace_back();
        metric.name = record.name;
        // The alias is the record's index, which Data sends alone and ReadCommand maps back to a
        // record.
        metric.alias = static_cast<uint64_t>(record.index);
        metric.timestamp = now_ms;
        metric.value = ValueOf(record);
    }
    OutMetric& bd_seq = metrics_.emplace_back();
    bd_seq.name = kBdSeq;
    bd_seq.timestamp = now_ms;
    bd_seq.value.type = DataType::UInt64;
    bd_seq.value.integer = bd_seq_;
    // Lists Node Control/Rebirth as a Boolean metric, the same name and type ReadCommand accepts.
    OutMetric& rebirth = metrics_.emplace_back();
    rebirth.name = kRebirth;
    rebirth.timestamp = now_ms;
    rebirth.value.type = DataType::Boolean;
    // seq restarts at 0 with each birth, so the first Data after it carries 1.
    seq_ = 0;
    encoded_.clear();
    Encode(OutPayload{now_ms, seq_, metrics_}, encoded_);
    return encoded_;
}

const std::vector<unsigned char>& EdgeNode::Data(const std::vector<codec::Record>& changed, uint64_t now_ms) {
    metrics_.clear();
    for (const codec::Record& record : changed) {
        OutMetric& metric = metrics_.emplace_back();
        metric.alias = static_cast<uint64_t>(record.index);
        metric.timestamp = now_ms;
        // Data messages carry neither name nor datatype; the alias from the birth identifies the
        // metric.
        metric.with_datatype = false;
        metric.value = ValueOf(record);
    }
    encoded_.clear();
    // With no changes nothing is encoded and NextSeq is not called, so seq skips no number and the
    // caller gets an empty buffer.
    if (!metrics_.empty()) Encode(OutPayload{now_ms, NextSeq(), metrics_}, encoded_);
    return encoded_;
}

Command EdgeNode::ReadCommand(std::span<const unsigned char> bytes, const std::vector<codec::Record>& records) const {
    Command command;
    InPayload payload;
    std::string error;
    if (!Decode(bytes.data(), bytes.size(), payload, error)) {
        command.refused.push_back("not a Sparkplug B payload: " + error);
        return command;
    }
    for (const InMetric& metric : payload.metrics) {
        auto refuse = [&](const std::string& why) { command.refused.push_back(Describe(metric) + ": " + why); };
        // The full decoded length is compared as well as the kept text, so a longer name that
        // merely starts with the kept part is not taken for Rebirth; the same holds for variable
        // names below.
        if (metric.name && metric.name->length == kRebirth.size() && metric.name->kept == kRebirth) {
            // A datatype, when present, must be Boolean, and a boolean value must be present;
            // false is accepted and does nothing.
            if ((metric.datatype && *metric.datatype != static_cast<uint32_t>(DataType::Boolean)) || !metric.boolean_value)
                refuse("Rebirth takes a Boolean");
            else if (*metric.boolean_value)
                command.rebirth = true;
            continue;
        }
        const codec::Record* target = nullptr;
        if (metric.name) {
            // Every record is compared, so if two records share a name the last one wins.
            for (const codec::Record& record : records)
                if (metric.name->length == record.name.size() && metric.name->kept == record.name) target = &record;
            // A metric naming both must agree: name "x" on index 3 with alias 4 is refused.
            if (target && metric.alias && *metric.alias != static_cast<uint64_t>(target->index)) {
                refuse("its alias " + std::to_string(*metric.alias) + " is not the variable's");
                continue;
            }
        } else if (metric.alias && *metric.alias < records.size()) {
            target = &records[static_cast<std::size_t>(*metric.alias)];
        }
        if (!target) {
            refuse(metric.name || metric.alias ? "no such variable" : "nothing to write");
            continue;
        }
        const auto index = static_cast<std::size_t>(target->index);
        // Writability is looked up by the record's own index; an index past the flags is not
        // writable.
        if (index >= writable_.size() || !writable_[index]) {
            refuse("not writable");
            continue;
        }
        // The metric's value is converted for the target's type, and a conversion error becomes
        // the refusal text.
        WriteValue value = WriteValueOf(*target, metric);
        if (!value.ok) {
            refuse(value.error);
            continue;
        }
        command.writes.push_back(Command::Write{target->index, value.bytes});
    }
    return command;
}

}  // namespace tolsa::sparkplug
