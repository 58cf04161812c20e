// Shared sound sources, the decoded-sound cache and files playing from its entries, chains of files.
#include "SoundTestFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SndFileAdpcm.h"
#include "Qov/SoundCore/SndFileWav.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundDataOwner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    // A mono 8-bit PCM file whose data chunk holds `bytes` bytes of a pattern set by `seed`.
    SoundBytes PcmOfSize(int bytes, int seed = 0)
    {
        SoundBytes data(std::size_t(bytes), '\0');
        // Byte i is i * 7 + seed cut to 8 bits, so a byte read back tells both its place and its
        // file. With seed 3, byte 10 is 73; since 7 is odd, the pattern repeats only after 256
        // bytes.
        for (int i = 0; i < bytes; ++i)
            data[std::size_t(i)] = char(i * 7 + seed);
        // One channel of 8 bits makes a frame one byte, so in these tests frame counts, byte
        // counts and data sizes are the same number.
        return Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + Chunk("data", data));
    }

    // Names of the entries from the head of the list to its tail, with the folder's path cut off.
    // The walk takes exactly Count() links and never tests for null, so a count out of step with
    // the list shows up here. The cut relies on Path() ending with the separator, as the expected
    // names have none.
    std::vector<std::string> Order(const SoundCache& cache, const SoundFolder& sounds)
    {
        std::vector<std::string> names;
        const SoundCacheEntry* e = cache.GetHead();
        for (int i = 0; i < cache.Count(); ++i, e = e->next)
            names.push_back(std::string(e->fileName.Text()).substr(sounds.folder.Path().size()));
        return names;
    }

    // Records the id and the address of each block handed back, in the order of the calls. It
    // frees nothing, so blocks in static storage can be used with it.
    struct CountingOwner : SoundDataOwner
    {
        void NotifyData(int id, const void* data) override { returned.emplace_back(id, data); }
        std::vector<std::pair<int, const void*>> returned;
    };

    // Follows the user count of a shared source through opening and closing, then opens sources
    // directly, where each successful Open must be paired with a Release by hand.
    TEST(SoundSource, FilesOfOneNameShareOneSource)
    {
        SoundFolder sounds;
        sounds.folder.Write("sub/a.wav", PcmOfSize(100));
        const PooledString full = sounds.Name("sub/a.wav");
        auto first = sounds.OpenExisting("sub/a.wav");
        auto second = sounds.OpenExisting("sub/a.wav");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->GetSource(), second->GetSource());
        EXPECT_EQ(sounds.sources.Count(), 1);
        EXPECT_EQ(first->GetSource()->GetUsers(), 2);
        // Closing one of two files only lowers the count. The source has to stay open, which the
        // read through the second file then proves.
        first.reset();
        ASSERT_EQ(sounds.sources.Count(), 1);
        EXPECT_EQ(second->GetSource()->GetUsers(), 1);
        std::uint8_t out[100];
        EXPECT_EQ(second->Read(out, 100), 100);
        // The last user takes the source out of the pool, hence the count of 0.
        second.reset();
        EXPECT_EQ(sounds.sources.Count(), 0);

        // A base name is a folder the file name is relative to; a file not found there is tried by its name alone.
        SoundSource* relative = SoundSource::Open(sounds.sources, sounds.Name("sub"), PooledString("a.wav"));
        SoundSource* fallback = SoundSource::Open(sounds.sources, PooledString("/no/such/folder"), full);
        SoundSource* plain = SoundSource::Open(sounds.sources, PooledString(), full);
        ASSERT_NE(relative, nullptr);
        ASSERT_NE(fallback, nullptr);
        ASSERT_NE(plain, nullptr);
        // Sources are told apart by (file name, base name).
        EXPECT_EQ(sounds.sources.Count(), 3);
        // Both names lead to the same file on disk, so the sizes agree although the pool holds two
        // separate sources.
        EXPECT_EQ(relative->Size(), plain->Size());
        // A null result adds nothing to the pool: neither a missing file nor an empty file name
        // may disturb the count checked at the end.
        EXPECT_EQ(SoundSource::Open(sounds.sources, sounds.Name("sub"), PooledString("missing.wav")), nullptr);
        EXPECT_EQ(SoundSource::Open(sounds.sources, PooledString(), PooledString()), nullptr);
        char head[4] = {};
        EXPECT_EQ(relative->ReadAt(head, 4, 0), 4);
        EXPECT_EQ(std::memcmp(head, "RIFF", 4), 0);
        // Offset 1 << 20 is 1048576, far past a file with 100 data bytes. Reading there, or at a
        // negative offset, answers 0 bytes and not an error code.
        EXPECT_EQ(relative->ReadAt(head, 4, 1 << 20), 0);
        EXPECT_EQ(relative->ReadAt(head, 4, -1), 0);
        // The three sources have one user each, so one Release apiece empties the pool.
        for (SoundSource* s : {relative, fallback, plain})
            SoundSource::Release(s);
        EXPECT_EQ(sounds.sources.Count(), 0);
    }

    // Reads a compressed file through the normal open, then two damaged ones: one whose beginning
    // is still good, and one that fails before any sound header is read.
    TEST(SoundSource, CompressedFilesReadThroughAndDamagedOnesEndShort)
    {
        SoundFolder sounds;
        const SoundBytes wav = PcmOfSize(40000, 5);
        {
            // The scope ends the writer's life before the file is read again; Close is called
            // explicitly so that its result can be checked.
            File packed;
            ASSERT_EQ(packed.Open(sounds.folder.Path("packed.wav").c_str(), kFileWriteCompressed | kFileCreate),
                      kFileOk);
            packed.Write(wav.data(), int(wav.size()), 1);
            ASSERT_EQ(packed.Close(), 0);
        }
        // The raw bytes on disk start with the container's mark and not with "RIFF", so the reads
        // below really pass through decompression.
        ASSERT_EQ(sounds.folder.Read("packed.wav").substr(0, 4), "CFIL");
        auto file = sounds.OpenExisting("packed.wav");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->length, 40000);
        std::vector<std::uint8_t> all = ReadAllFrames(*file, 4096);
        EXPECT_EQ(all.size(), 40000u);
        // The data chunk comes last and its size is even, so no pad byte follows it and the final
        // 40000 bytes of the plain file are exactly the samples. Comparing from the end avoids
        // counting the header's bytes.
        EXPECT_EQ(std::memcmp(all.data(), wav.data() + wav.size() - 40000, all.size()), 0);
        // The file layer throws on a damaged block; the source answers a short read and nothing escapes.
        SoundBytes damaged = sounds.folder.Read("packed.wav");
        // Half of the file keeps the blocks with the RIFF header, so it still opens; the samples
        // then run out before frame 40000.
        damaged.resize(damaged.size() / 2);
        sounds.folder.Write("damaged.wav", damaged);
        auto cut = sounds.OpenExisting("damaged.wav");
        ASSERT_NE(cut, nullptr);
        EXPECT_LT(ReadAllFrames(*cut, 4096).size(), 40000u);
        // A container built by hand with the right mark, whose content cannot be unpacked. The
        // damage sits in front of the sound header, so the open itself must answer null.
        SoundBytes header("CFIL", 4);
        Put32(header, 257);
        Put32(header, 100);
        Put16(header, 0x8000 | 50);
        sounds.folder.Write("broken.wav", header + "RIFF");
        EXPECT_EQ(sounds.OpenExisting("broken.wav"), nullptr);
    }

    // Free space drives each step: 1000000 bytes hold one file of 600000 and leave 400000, too
    // little for the second until the first can be evicted.
    TEST(SoundCache, CachesWhatFitsAndStreamsTheRest)
    {
        SoundFolder sounds;
        sounds.folder.Write("a.wav", PcmOfSize(600000, 1));
        sounds.folder.Write("b.wav", PcmOfSize(600000, 2));
        // Declared ahead of the files that use it, so at the end of the test the files close first
        // and the cache goes after them.
        SoundCache cache(sounds.sources);
        cache.SetCapacity(1000000);
        std::unique_ptr<SndFile> a(cache.Open(sounds.Name("a.wav"), PooledString(), 1));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->GetCacheEntry(), nullptr);
        // A cached file plays from the entry's memory. The source served only for loading and is
        // already released, so the pool is empty.
        EXPECT_EQ(a->GetSource(), nullptr);
        EXPECT_EQ(cache.GetFreeBytes(), 400000);
        EXPECT_EQ(sounds.sources.Count(), 0);
        // The first entry is in use: the second file is streamed and nothing is cached.
        std::unique_ptr<SndFile> b(cache.Open(sounds.Name("b.wav"), PooledString(), 1));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetCacheEntry(), nullptr);
        EXPECT_NE(b->GetSource(), nullptr);
        EXPECT_EQ(cache.GetFreeBytes(), 400000);
        EXPECT_EQ(cache.Count(), 1);
        b.reset();
        // Unused now: the first entry is evicted for the second file.
        a.reset();
        // Closing the last file does not remove the entry: it stays as an unused one, ready for
        // another open or for eviction.
        EXPECT_EQ(cache.Count(), 1);
        b.reset(cache.Open(sounds.Name("b.wav"), PooledString(), 1));
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->GetCacheEntry(), nullptr);
        // 600000 bytes came back from a.wav and 600000 went to b.wav, so the free space is the
        // same number as before.
        EXPECT_EQ(cache.GetFreeBytes(), 400000);
        EXPECT_EQ(Order(cache, sounds), std::vector<std::string>{"b.wav"});
        std::uint8_t first[3];
        ASSERT_EQ(b->Read(first, 3), 3);
        // Frame 2 of b.wav is 2 * 7 + 2 = 16. In a.wav, with seed 1, it would be 15, so the
        // evicted file's data cannot pass for it.
        EXPECT_EQ(first[2], std::uint8_t(2 * 7 + 2));

        // A file exactly as large as the free space is streamed; one byte more room and it is cached.
        SoundCache exact(sounds.sources);
        exact.SetCapacity(600000);
        std::unique_ptr<SndFile> streamed(exact.Open(sounds.Name("a.wav"), PooledString(), 0));
        ASSERT_NE(streamed, nullptr);
        EXPECT_EQ(streamed->GetCacheEntry(), nullptr);
        EXPECT_EQ(exact.Count(), 0);
        // The comparison is strict: 600000 is not below 600000, but it is below 600001, and one
        // byte stays free.
        exact.SetCapacity(600001);
        std::unique_ptr<SndFile> cached(exact.Open(sounds.Name("a.wav"), PooledString(), 0));
        ASSERT_NE(cached, nullptr);
        EXPECT_NE(cached->GetCacheEntry(), nullptr);
        EXPECT_EQ(exact.GetFreeBytes(), 1);

        // A file that does not open leaves no trace.
        sounds.folder.Write("junk.wav", "not a sound at all");
        // The count and free bytes below still describe b.wav alone, so neither an unreadable nor
        // a missing file may leave an entry or reserved bytes behind.
        EXPECT_EQ(cache.Open(sounds.Name("junk.wav"), PooledString(), 5), nullptr);
        EXPECT_EQ(cache.Open(sounds.Name("missing.wav"), PooledString(), 5), nullptr);
        EXPECT_EQ(cache.Count(), 1);
        EXPECT_EQ(cache.GetFreeBytes(), 400000);
    }

    // The list runs from the lowest priority to the highest and, within one priority, from the
    // oldest to the newest. Eviction starts at the head and skips entries with users.
    TEST(SoundCache, EvictsUnusedEntriesByPriorityThenAge)
    {
        SoundFolder sounds;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
            sounds.folder.Write(name, PcmOfSize(300));
        sounds.folder.Write("big.wav", PcmOfSize(600));
        SoundCache cache(sounds.sources);
        // Four files of 300 bytes take 1200 and leave 100, so big.wav with 600 cannot enter
        // without eviction.
        cache.SetCapacity(1300);
        const std::pair<const char*, int> opened[] = {{"a.wav", 5}, {"b.wav", 1}, {"c.wav", 5}, {"d.wav", 1}};
        std::vector<std::unique_ptr<SndFile>> files;
        for (const auto& [name, priority] : opened)
            files.emplace_back(cache.Open(sounds.Name(name), PooledString(), priority));
        // b and d have priority 1 and come before a and c with 5; each pair keeps the order in
        // which it was opened.
        EXPECT_EQ(Order(cache, sounds), (std::vector<std::string>{"b.wav", "d.wav", "a.wav", "c.wav"}));
        EXPECT_EQ(cache.GetFreeBytes(), 100);
        // Entries in use are passed over.
        EXPECT_EQ(cache.Evict(1000), 0);
        // Closing the files drops the users to 0 but keeps all four entries, which now may be
        // evicted.
        files.clear();
        // 500 bytes are needed: the two oldest of the lowest priority go, the rest stays.
        std::unique_ptr<SndFile> big(cache.Open(sounds.Name("big.wav"), PooledString(), 3));
        ASSERT_NE(big, nullptr);
        EXPECT_NE(big->GetCacheEntry(), nullptr);
        // Priority 3 places big.wav ahead of the two entries of priority 5, although it is the
        // newest.
        EXPECT_EQ(Order(cache, sounds), (std::vector<std::string>{"big.wav", "a.wav", "c.wav"}));
        // Removing b raises the free space from 100 to 400, still too little; removing d makes it
        // 700, and big.wav leaves 100.
        EXPECT_EQ(cache.GetFreeBytes(), 100);
        // Opening again raises an entry's priority and makes it the newest of its rank.
        std::unique_ptr<SndFile> again(cache.Open(sounds.Name("a.wav"), PooledString(), 9));
        ASSERT_NE(again, nullptr);
        // The open found the existing entry instead of loading a second copy, and it counts one
        // user because the earlier files are closed.
        EXPECT_EQ(again->GetCacheEntry(), cache.Find(sounds.Name("a.wav"), PooledString()));
        EXPECT_EQ(again->GetCacheEntry()->users, 1);
        EXPECT_EQ(Order(cache, sounds), (std::vector<std::string>{"big.wav", "c.wav", "a.wav"}));
        // A lower priority on reopening does not pull the entry down: c.wav keeps 5 and so stays
        // between big.wav with 3 and a.wav with 9.
        std::unique_ptr<SndFile> low(cache.Open(sounds.Name("c.wav"), PooledString(), 0));
        EXPECT_EQ(Order(cache, sounds), (std::vector<std::string>{"big.wav", "c.wav", "a.wav"}));
        EXPECT_EQ(low->GetCacheEntry()->priority, 5);
    }

    // Flushing takes an entry out of the cache at once, but its memory belongs to the open files
    // until the last of them closes.
    TEST(SoundCache, AFlushedEntryLivesUntilItsLastFileCloses)
    {
        SoundFolder sounds;
        sounds.folder.Write("a.wav", PcmOfSize(1000, 3));
        // No capacity is set here: a new cache starts with enough room for these 1000 bytes.
        SoundCache cache(sounds.sources);
        std::unique_ptr<SndFile> one(cache.Open(sounds.Name("a.wav"), PooledString(), 0));
        std::unique_ptr<SndFile> two(cache.Open(sounds.Name("a.wav"), PooledString(), 0));
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        // This raw pointer outlives the entry's place in the cache. It may be read only while
        // `one` or `two` is open, and no longer after two.reset().
        SoundCacheEntry* entry = one->GetCacheEntry();
        ASSERT_EQ(two->GetCacheEntry(), entry);
        EXPECT_EQ(entry->users, 2);
        cache.Flush();
        EXPECT_EQ(cache.Count(), 0);
        // The whole capacity counts as free again, even though the flushed data is still in memory
        // for its two users.
        EXPECT_EQ(cache.GetFreeBytes(), cache.GetCapacity());
        // With `kept` off, the file that brings the users to 0 deletes the entry.
        EXPECT_FALSE(entry->kept);
        one.reset();
        EXPECT_EQ(entry->users, 1);
        // The surviving file still plays the entry's data (the sanitizer run would see a freed block).
        two->Skip(10);
        std::uint8_t out[2];
        ASSERT_EQ(two->Read(out, 2), 2);
        // After skipping 10 frames the next one is 10 * 7 + 3 = 73, so the position is right as
        // well as the memory.
        EXPECT_EQ(out[0], std::uint8_t(10 * 7 + 3));
        two.reset();
        // A new open makes a new entry.
        std::unique_ptr<SndFile> three(cache.Open(sounds.Name("a.wav"), PooledString(), 0));
        ASSERT_NE(three->GetCacheEntry(), nullptr);
        EXPECT_EQ(three->GetCacheEntry()->users, 1);
        // Clear also sets the capacity to 0, unlike Flush, and it does so while `three` is still
        // open.
        cache.Clear();
        EXPECT_EQ(cache.GetCapacity(), 0);
        // Without capacity everything streams.
        std::unique_ptr<SndFile> four(cache.Open(sounds.Name("a.wav"), PooledString(), 0));
        EXPECT_EQ(four->GetCacheEntry(), nullptr);
    }

    // Decodes each file three ways, from the source, from the entry's first file and from a file
    // rebuilt from the entry, and expects equal bytes whatever the size of the reads.
    TEST(SoundCache, CachedFilesDecodeLikeTheStream)
    {
        SoundFolder sounds;
        const std::vector<std::int16_t> signal = Signal(3000, 2);
        sounds.folder.Write("pcm.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16)) + Chunk("data", Pcm16(signal))));
        SoundBytes adpcm;
        for (int block = 0; block < 12; ++block)
        {
            // Each channel picks one of the seven coefficient sets. Twelve blocks with the second
            // channel three sets ahead use every set in both channels.
            const int predictor[2] = {block % 7, (block + 3) % 7};
            SoundBytes b;
            b += char(predictor[0]);
            b += char(predictor[1]);
            // Six 16-bit values complete the header of a stereo block: two deltas, then two pairs
            // of earlier samples. With the two predictor bytes that is 14 bytes. The mask keeps
            // the two's complement form, so -300 is stored as 0xFED4.
            for (int v : {40 + block, 90, 1000 - block, -300, 20, 7 * block})
                Put16(b, unsigned(v) & 0xFFFF);
            // The rest of the 256 bytes is packed samples; mixing the position with the block
            // number keeps the blocks different.
            while (b.size() < 256)
                b += char(b.size() * 37 + block);
            adpcm += b;
        }
        sounds.folder.Write("adpcm.wav",
                            Riff(Chunk("fmt ", AdpcmFmtBody(2, 22050, 256, StandardCoefficients())) +
                                 Chunk("data", adpcm)));
        SoundCache cache(sounds.sources);
        for (const char* name : {"pcm.wav", "adpcm.wav"})
        {
            SCOPED_TRACE(name);
            auto stream = sounds.OpenExisting(name);
            ASSERT_NE(stream, nullptr);
            // Read in portions of 100, later 77, 4096 and 33, so that the portions end at
            // different places within the ADPCM blocks.
            const std::vector<std::uint8_t> streamed = ReadAllFrames(*stream, 100);
            std::unique_ptr<SndFile> loader(cache.Open(sounds.Name(name), PooledString(), 0));
            ASSERT_NE(loader->GetCacheEntry(), nullptr);
            // The second file is rebuilt from the entry alone.
            std::unique_ptr<SndFile> cached(cache.Open(sounds.Name(name), PooledString(), 0));
            ASSERT_NE(cached, nullptr);
            EXPECT_EQ(cached->GetSource(), nullptr);
            EXPECT_EQ(cached->GetFormat().kind, stream->kind);
            EXPECT_EQ(cached->length, stream->length);
            EXPECT_EQ(cached->GetLengthMs(), stream->GetLengthMs());
            EXPECT_EQ(ReadAllFrames(*cached, 77), streamed);
            EXPECT_EQ(ReadAllFrames(*loader, 4096), streamed);
            // The full read left the file at its end, so it has to go back before the skip.
            // Skipping 1000 frames must land on the byte 1000 * GetFrameBytes() of the streamed
            // output, also in the middle of an ADPCM block.
            cached->Rewind();
            cached->Skip(1000);
            const std::vector<std::uint8_t> tail = ReadAllFrames(*cached, 33);
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), streamed.begin() + 1000 * stream->GetFrameBytes()));
        }
        // The ADPCM entry carries the block size and the coefficients.
        const SoundCacheEntry* entry = cache.Find(sounds.Name("adpcm.wav"), PooledString());
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->codecData, nullptr);
        // The codec data is the block size, the number of coefficient sets, then the sets as pairs
        // of 32-bit values. Set 6 starts at 8 + 8 * 6 = 56, and its second value, -232, is at 60.
        EXPECT_EQ(RiffU32(entry->codecData.get()), 256u);
        EXPECT_EQ(RiffU32(entry->codecData.get() + 4), 7u);
        EXPECT_EQ(std::int32_t(RiffU32(entry->codecData.get() + 8 + 8 * 6 + 4)), -232);
        // PCM needs nothing beyond the format, so its entry has no codec data.
        EXPECT_EQ(cache.Find(sounds.Name("pcm.wav"), PooledString())->codecData, nullptr);
    }

    TEST(SoundCache, EntriesOfOtherKindsOpenNoFile)
    {
        SoundCacheEntry entry;
        entry.format = SoundFormat{2, 22050, 1, 10, kSoundKindMpeg};
        // The trailing parentheses zero the 20 bytes, so no MPEG frame start can occur in them by
        // chance.
        entry.data.reset(new std::uint8_t[20]());
        entry.size = 20;
        // Data without a frame header open no MPEG decoder.
        EXPECT_EQ(OpenCachedFile(&entry), nullptr);
        entry.format.kind = kSoundKindNone;
        EXPECT_EQ(OpenCachedFile(&entry), nullptr);
        // ADPCM without codec data cannot be rebuilt.
        entry.format.kind = kSoundKindAdpcm;
        EXPECT_EQ(OpenCachedFile(&entry), nullptr);
        // A failed open leaves the entry's users alone.
        EXPECT_EQ(entry.users, 0);
        entry.format.kind = kSoundKindPcm;
        std::unique_ptr<SndFile> pcm(OpenCachedFile(&entry));
        ASSERT_NE(pcm, nullptr);
        // PCM is played in place: the file points at the entry's own bytes, which therefore must
        // outlive it.
        EXPECT_EQ(pcm->GetData(), entry.data.get());
        // The caller raises the count; a file closing lowers it, and a kept entry survives.
        entry.users = 1;
        // This entry is a local variable, so it must be marked as kept; otherwise the closing
        // file, as its last user, would delete it.
        entry.kept = true;
        pcm.reset();
        EXPECT_EQ(entry.users, 0);
    }

    // A chain is a list of files linked through SetNext, and each file owns the one after it.
    // Memory given to OpenMemory stays with the caller and is reported to the owner when the chain
    // goes.
    TEST(SndFileChain, DeletingTheChainClosesAndDeletesEverySuccessor)
    {
        static const std::uint8_t pcm[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
        WaveFormat format;
        format.formatTag = 1;
        format.channels = 1;
        format.sampleRate = 8000;
        format.bitsPerSample = 8;
        CountingOwner owner;
        // The head is a local variable and stands outside the deletion: DeleteChain may delete
        // only the files behind it and then clear its link.
        SndFileWav head;
        SndFile* tail = &head;
        for (const auto& block : pcm)
        {
            auto* next = new SndFileWav;
            ASSERT_TRUE(next->OpenMemory(block, 4, format));
            tail->SetNext(next);
            tail = next;
        }
        // The id 9 is passed on unchanged with each block, so an owner can tell whose data came
        // back.
        head.DeleteChain(9, &owner);
        EXPECT_EQ(head.GetNext(), nullptr);
        ASSERT_EQ(owner.returned.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(owner.returned[std::size_t(i)].first, 9);
            // Equal addresses, in chain order, show that the files used the caller's blocks and
            // not copies.
            EXPECT_EQ(owner.returned[std::size_t(i)].second, pcm[i]);
        }
        // A file deleted with its chain still linked takes the chain with it (the sanitizer run sees leaks).
        auto* first = new SndFileWav;
        SndFile* link = first;
        for (int i = 0; i < 3; ++i)
        {
            // These files were never opened and are of another type than the first, so deletion
            // has to work through the base class and without any data.
            auto* next = new SndFileAdpcm;
            link->SetNext(next);
            link = next;
        }
        delete first;
    }
}
