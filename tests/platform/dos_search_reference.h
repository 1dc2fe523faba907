// The directory search as a plain implementation: every call reads the host directory again
// and sorts what it found, nothing is kept between calls but the table of searched
// directories. The layer's own search keeps listings between calls and must give exactly the
// same records, byte for byte, whatever happens to the directories between the calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace reference {

// As dos::FindFirst and dos::FindNext, with a table of searched directories of their own:
// the same calls in the same order hand out the same slots.
uint16_t FindFirst(std::string_view mask, uint8_t attribute_mask, dos::SearchRec& rec);
uint16_t FindNext(dos::SearchRec& rec);
std::vector<std::string> HiddenHostNames(std::string_view directory);
// Starts the slot numbering over, as dos::InitDrives does for the layer's search.
void ResetSearches();

}  // namespace reference
