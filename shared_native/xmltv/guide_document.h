#pragma once
// The JSON document of a read guide, shared by the whole-document reader and
// the streaming parser's collecting mode. Sorts each channel's programmes by
// start. Pure.

#include <string>
#include <unordered_map>
#include <vector>

#include "xmltv/xmltv_records.h"

namespace catalog::xmltv {

using ChannelMap = std::unordered_map<std::string, XmltvChannelInfo>;
using ProgrammeMap = std::unordered_map<std::string, std::vector<XmltvProgrammeRecord>>;

// `programme_count` is written as given (the streaming parser counts every
// accepted programme, the document reader those written).
std::string write_guide_document(const ChannelMap& channels, ProgrammeMap& programmes, uint64_t programme_count);

}  // namespace catalog::xmltv
