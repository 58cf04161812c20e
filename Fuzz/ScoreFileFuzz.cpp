// The score file's records, deciphered: the record reader is driven directly (the cipher and checksum in front of
// it would stop nearly every input). Records that read must serialize to records that read the same.
#include "FuzzInput.h"

#include "Game/Level/ScoreTable.h"

#include <vector>

using namespace Trellan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::vector<ScoreRecord> records;
    if (!ScoreTable::Parse(data, size, records))
        return 0;
    ScoreTable table;
    for (const ScoreRecord& record : records)
        table.Append(record);
    const std::vector<std::uint8_t> bytes = table.Serialize();
    std::vector<ScoreRecord> again;
    QovFuzz::Check(ScoreTable::Parse(bytes.data(), bytes.size(), again), "serialized records do not read");
    QovFuzz::Check(again.size() == records.size(), "serialized records read back to another count");
    for (size_t i = 0; i < records.size(); ++i)
        QovFuzz::Check(again[i].score == records[i].score && again[i].fileTime == records[i].fileTime &&
                           again[i].fileName == records[i].fileName && again[i].architect == records[i].architect,
                       "a serialized record reads back changed");
    return 0;
}
