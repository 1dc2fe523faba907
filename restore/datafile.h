// The host environment's data files, as the restore tool reads them.
//
// PC VORN keeps its tables in files that begin with a header of six bytes, little-endian: the
// record count (32-bit signed) and the record length (16-bit unsigned); the records follow,
// one after the other. A file may be longer than its records, never shorter. Open data files
// are addressed by handles 1 to 255 (a handle fits in one byte), kept in a table that exists
// only while some data file is open.
#pragma once

#include <cstdint>
#include <span>

#include "screen/text.h"

// Results of OpenDataFile besides a handle; minus the DOS error code when the open fails
// (-2 file not found, -5 access denied, -150 held).
inline constexpr int16_t kNoFreeDataHandle = -1;   // all 255 handles are in use
inline constexpr int16_t kDataFileTooShort = -99;  // shorter than its header says

// Opens a data file for reading and writing and reads its header; the file then stands at
// its first record. Returns the handle (1 to 255) or one of the negative results above; a
// failed open gives its handle back at once. A file shorter than its header ends the tool
// with the run-time error 100.
int16_t OpenDataFile(const Text& name);

// The header's record count and record length; 0 when nothing is open under the handle.
int32_t DataRecordCount(int16_t handle);
uint16_t DataRecordLength(int16_t handle);

// Reads the next record.size() bytes of the file into `record`; successive reads of the
// record length walk through the records. False when nothing is open under the handle;
// fewer bytes left in the file than asked for end the tool with the run-time error 100.
bool ReadDataRecord(int16_t handle, std::span<uint8_t> record);

// Writes the header back unchanged when the record count is above 0 (so the file keeps its
// contents and takes the time of the close as its modification time), closes the file and
// gives the handle back. Does nothing when nothing is open under the handle. A failed write
// or close ends the tool with the run-time error.
void CloseDataFile(int16_t handle);

// A fixed-point number stored in a record: an unsigned integer, most significant byte first
// (unlike the header), with `decimals` implied decimal places. Meant for 1 to 6 bytes.
double FixedPointValue(std::span<const uint8_t> bytes, uint8_t decimals);
