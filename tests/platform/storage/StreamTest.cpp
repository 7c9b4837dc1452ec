/*
 * Exercises in-memory and file streams, storage files and byte buffers, mostly through two views
 * of the same data. The helpers wrap a random-access stream in a COM IStream and then write, read
 * and seek through that wrapper, while the tests watch size and position on the original. The
 * wrapper shares the stream's position, so the order of seeks, reads and writes matters in each
 * test. File tests create their input with TempFile, which removes it again at scope end. Expected
 * failures are checked as HRESULTs, whether returned, thrown or kept in an async operation.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/runtime/error.h"
#include "platform/storage/IBufferByteAccess.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"
#include "tests/support/HresultOf.h"

using namespace Windows::Storage::Streams;

namespace {

// Uses EXPECT because ASSERT can only return from a void function. If the wrapping fails, the test
// is marked as failed and the caller gets a null pointer.
rt::com_ptr<IStream> comStreamOver(const IRandomAccessStream& stream) {
    rt::com_ptr<IStream> com;
    EXPECT_EQ(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), S_OK);
    return com;
}

// Takes a view with an explicit length, so zero bytes are written like others. A failed ASSERT
// leaves only this helper, and the calling test carries on.
void writeAll(IStream* stream, std::string_view text) {
    ULONG written = 0;
    ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
    ASSERT_EQ(written, text.size());
}

// Reads into a string of the full size and trims it to the count reported. A short read is
// expected to give S_FALSE: asking for 10 bytes when 5 remain returns those 5 with S_FALSE, so
// callers pass that code when they read past the end.
std::string readUpTo(IStream* stream, ULONG count, HRESULT expected = S_OK) {
    std::string out(count, '\0');
    ULONG read = 0;
    EXPECT_EQ(stream->Read(out.data(), count, &read), expected);
    out.resize(read);
    return out;
}

// Moves by a signed offset from the given origin and returns the resulting absolute position.
std::uint64_t seek(IStream* stream, std::int64_t move, DWORD origin) {
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{move}, origin, &at), S_OK);
    return at.QuadPart;
}

// A file under /tmp with given bytes and extension, deleted when the object goes out of scope.
struct TempFile {
    std::string path;
    // mkstemp needs its template to end in the six X characters, so the file is created without an
    // extension and then renamed. The suffix matters because the content type is derived from it.
    // With an empty suffix the rename is onto the same name and changes nothing.
    explicit TempFile(std::string_view contents, const char* suffix = ".png") {
        char name[] = "/tmp/storage_testXXXXXX";
        const int fd = mkstemp(name);
        ::close(fd);
        path = std::string(name) + suffix;
        std::rename(name, path.c_str());
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the constructor returns.
        std::ofstream(path, std::ios::binary) << contents;
    }
    ~TempFile() { std::remove(path.c_str()); }
    rt::hstring hpath() const { return rt::to_hstring(path); }
};

}  // namespace

// Follows one stream through growth, a gap and truncation, checking size and position after the
// steps that change them.
TEST(InMemoryRandomAccessStream, SizePositionSeekAndResize) {
    InMemoryRandomAccessStream stream;
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_TRUE(stream.CanRead());
    EXPECT_TRUE(stream.CanWrite());
    auto com = comStreamOver(stream);
    writeAll(com.get(), "hello world");
    EXPECT_EQ(stream.Size(), 11u);
    EXPECT_EQ(stream.Position(), 11u);

    // The COM stream and the random-access stream share one position.
    stream.Seek(6);
    EXPECT_EQ(readUpTo(com.get(), 5), "world");
    // At the end of the data a read is not an error: it returns no bytes and S_FALSE.
    EXPECT_EQ(readUpTo(com.get(), 4, S_FALSE), "");

    // Writing past the end fills the gap with zeros.
    stream.Seek(13);
    // The size was 11 and the position is 13, so bytes 11 and 12 become zero, the mark lands at 13
    // and the size becomes 14.
    writeAll(com.get(), "!");
    EXPECT_EQ(stream.Size(), 14u);
    seek(com.get(), 11, STREAM_SEEK_SET);
    // The length is given explicitly because a string built from the bare literal would stop at
    // its leading zero byte.
    EXPECT_EQ(readUpTo(com.get(), 3), std::string("\0\0!", 3));

    // Shrinking drops the tail: of the 14 bytes the first 5 remain, and a request for 10 comes
    // back short.
    stream.Size(5);
    EXPECT_EQ(stream.Size(), 5u);
    seek(com.get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(readUpTo(com.get(), 10, S_FALSE), "hello");
}

TEST(InMemoryRandomAccessStream, ClonesShareBytesButNotPosition) {
    InMemoryRandomAccessStream stream;
    auto com = comStreamOver(stream);
    writeAll(com.get(), "abcdef");

    // The clone starts at 0 although the original stands at 6 after the write.
    IRandomAccessStream clone = stream.CloneStream();
    EXPECT_EQ(clone.Position(), 0u);
    EXPECT_EQ(clone.Size(), 6u);
    auto cloneCom = comStreamOver(clone);
    EXPECT_EQ(readUpTo(cloneCom.get(), 3), "abc");
    EXPECT_EQ(stream.Position(), 6u);

    writeAll(com.get(), "gh");  // seen through the clone too
    // The clone stopped at 3 and there are now 8 bytes, so a request for 10 yields the 5 from "d"
    // to "h".
    EXPECT_EQ(readUpTo(cloneCom.get(), 10, S_FALSE), "defgh");

    // The input stream starts at the requested offset and can still be queried for the
    // random-access interface, which exposes that position.
    IInputStream at = stream.GetInputStreamAt(2);
    EXPECT_EQ(at.as<IRandomAccessStream>().Position(), 2u);
}

// The clone and the COM wrapper are made before Close, to show that closing reaches the wrapper of
// this stream but not its clone.
TEST(InMemoryRandomAccessStream, ClosedStreamFailsWithClosed) {
    InMemoryRandomAccessStream stream;
    IRandomAccessStream clone = stream.CloneStream();
    auto com = comStreamOver(stream);
    stream.Close();
    EXPECT_EQ(CodeOf([&] { (void)stream.Size(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { stream.Seek(0); }), RO_E_CLOSED);
    char byte = 0;
    // The COM side returns the code that the other interface throws.
    EXPECT_EQ(com->Read(&byte, 1, nullptr), RO_E_CLOSED);
    EXPECT_EQ(clone.Size(), 0u);  // a clone stays open
}

TEST(ComStream, SeekStatCloneAndCopy) {
    InMemoryRandomAccessStream stream;
    auto com = comStreamOver(stream);
    writeAll(com.get(), "0123456789");

    rt::com_ptr<ISequentialStream> sequential;
    EXPECT_EQ(com->QueryInterface(ISequentialStream::iid, sequential.put_void()), S_OK);
    // IStream derives from ISequentialStream, so one object can answer both with the same address;
    // the casts compare the addresses alone.
    EXPECT_EQ(static_cast<void*>(sequential.get()), static_cast<void*>(com.get()));

    // With 10 bytes, 3 back from the end is 7, and 2 back from there is 5.
    EXPECT_EQ(seek(com.get(), -3, STREAM_SEEK_END), 7u);
    EXPECT_EQ(seek(com.get(), -2, STREAM_SEEK_CUR), 5u);
    ULARGE_INTEGER at{};
    // 5 - 6 would be -1, before the start, and 7 is no known origin. Both are refused, and the
    // position stays at 5.
    EXPECT_EQ(com->Seek(LARGE_INTEGER{-6}, STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(com->Seek(LARGE_INTEGER{0}, 7, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream.Position(), 5u);

    STATSTG stat{};
    // The default flag also returns a name, allocated for the caller, who must release it with
    // CoTaskMemFree.
    ASSERT_EQ(com->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    EXPECT_EQ(stat.grfMode, STGM_READWRITE);
    ASSERT_NE(stat.pwcsName, nullptr);
    CoTaskMemFree(stat.pwcsName);
    // The structure still holds the freed pointer here, so the check also shows that Stat
    // overwrites the name with null when none is requested.
    ASSERT_EQ(com->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);

    // A clone starts where the original is and moves on its own.
    rt::com_ptr<IStream> clone;
    ASSERT_EQ(com->Clone(clone.put()), S_OK);
    EXPECT_EQ(readUpTo(clone.get(), 2), "56");
    EXPECT_EQ(stream.Position(), 5u);

    InMemoryRandomAccessStream target;
    auto targetCom = comStreamOver(target);
    ULARGE_INTEGER read{}, written{};
    // Copying starts at the source's position, 5, which the clone's read did not move. Only 5 of
    // the 100 bytes requested exist, yet the call gives S_OK, and the true amount is in the two
    // counters.
    ASSERT_EQ(com->CopyTo(targetCom.get(), ULARGE_INTEGER{100}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    // The copy left the target positioned after the written bytes, so it is rewound before
    // reading.
    seek(targetCom.get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(readUpTo(targetCom.get(), 5), "56789");

    // Region locking is reported as unsupported, while Commit succeeds even for a stream held in
    // memory.
    EXPECT_EQ(com->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(com->Commit(0), S_OK);
}

// A null stream is an invalid argument, but a null output pointer takes precedence when both are
// null. The buffer is a valid object that lacks the stream interface, which gives a third code.
TEST(ComStream, RejectsNullAndForeignObjects) {
    rt::com_ptr<IStream> com;
    EXPECT_EQ(CreateStreamOverRandomAccessStream(nullptr, IStream::iid, com.put_void()), E_INVALIDARG);
    EXPECT_EQ(CreateStreamOverRandomAccessStream(nullptr, IStream::iid, nullptr), E_POINTER);
    Buffer buffer(4);
    EXPECT_EQ(CreateStreamOverRandomAccessStream(buffer.abi(), IStream::iid, com.put_void()), E_NOINTERFACE);
}

// Checks that a stream opened for reading rejects changes, then reads four separate ranges at the
// same time, each through its own clone.
TEST(FileRandomAccessStream, ReadOnlyFileRefusesWritesAndReadsThroughClonesInParallel) {
    std::string contents(100000, '\0');
    // The pattern repeats every 256 bytes, and 20000 is 32 more than a multiple of 256. The four
    // chunks therefore begin at different points of the pattern, and a read from the wrong chunk
    // would not match.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    TempFile file(contents);

    rt::com_ptr<IStream> com;
    // The file function offers the random-access interface, not IStream; the COM view has to come
    // from the wrapper, as done further down.
    ASSERT_EQ(CreateRandomAccessStreamOnFile(file.hpath().c_str(), 0, IStream::iid, com.put_void()), E_NOINTERFACE);
    IRandomAccessStream stream;
    ASSERT_EQ(CreateRandomAccessStreamOnFile(file.hpath().c_str(), 0, rt::guid_of<IRandomAccessStream>(), stream.put_void()), S_OK);
    EXPECT_EQ(stream.Size(), contents.size());
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_EQ(CodeOf([&] { stream.Size(3); }), E_ACCESSDENIED);
    com = comStreamOver(stream);
    // Starts at 1 so that the check below proves the failed write reset it to 0.
    ULONG written = 1;
    EXPECT_EQ(com->Write("x", 1, &written), E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);

    std::atomic<int> matches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        readers.emplace_back([&, t] {
            // Each thread needs its own position; on a shared one, the seek of one thread would
            // move the read of another.
            IRandomAccessStream clone = stream.CloneStream();
            auto reader = comStreamOver(clone);
            const std::uint64_t start = static_cast<std::uint64_t>(t) * 20000;
            clone.Seek(start);
            std::string chunk(20000, '\0');
            ULONG read = 0;
            reader->Read(chunk.data(), 20000, &read);
            // The last chunk covers bytes 60000 to 79999 of 100000, so all four reads must be
            // complete.
            if (read == 20000 && chunk == contents.substr(start, 20000)) ++matches;
        });
    }
    // Joining first makes the count final and keeps the captured locals alive for as long as the
    // threads use them.
    for (auto& r : readers) r.join();
    EXPECT_EQ(matches.load(), 4);
}

// A missing path, a directory, a null path and an unknown mode are told apart by code where they
// differ in kind. Mode 5 must be refused as an argument whether or not the named file exists.
TEST(FileRandomAccessStream, OpenErrors) {
    IRandomAccessStream stream;
    const rt::guid iid = rt::guid_of<IRandomAccessStream>();
    EXPECT_EQ(CreateRandomAccessStreamOnFile(u"/nonexistent/dir/file.png", 0, iid, stream.put_void()), HRESULT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateRandomAccessStreamOnFile(u"/tmp", 0, iid, stream.put_void()), E_ACCESSDENIED);
    EXPECT_EQ(CreateRandomAccessStreamOnFile(nullptr, 0, iid, stream.put_void()), E_INVALIDARG);
    EXPECT_EQ(CreateRandomAccessStreamOnFile(u"/tmp/x", 5, iid, stream.put_void()), E_INVALIDARG);
}

// A FIFO without a writer used to block the open for ever; both modes must refuse it at once, and a
// device too. On a regression the stuck open is released by a writer, so the test fails, not hangs.
TEST(FileRandomAccessStream, NonRegularFilesAreRefusedAtOnce) {
    // mkdtemp writes the generated name into this array, so it must be modifiable.
    char dir[] = "/tmp/storage_fifoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/p.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const rt::guid iid = rt::guid_of<IRandomAccessStream>();
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        for (DWORD mode : {0u, 1u}) {
            SCOPED_TRACE(path + (mode ? " read-write" : " read"));
            const rt::hstring wide = rt::to_hstring(path);
            // The async policy forces a separate thread. A deferred call would not start until
            // get, and waiting with a timeout could then not detect a blocked open.
            auto opened = std::async(std::launch::async, [&] {
                IRandomAccessStream stream;
                return CreateRandomAccessStreamOnFile(wide.c_str(), mode, iid, stream.put_void());
            });
            if (opened.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                // O_NONBLOCK keeps this open from blocking in turn: it succeeds when a reader is
                // waiting on the FIFO and otherwise fails immediately.
                ADD_FAILURE() << "the open blocked";
                ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            }
            EXPECT_EQ(opened.get(), E_ACCESSDENIED);
        }
    }
    // The storage file reports the same FIFO as an invalid argument, through the operation's error
    // code, where opening a stream on it gives access denied.
    EXPECT_EQ(Windows::Storage::StorageFile::GetFileFromPathAsync(rt::to_hstring(fifo)).ErrorCode(), E_INVALIDARG);
    // The FIFO goes first because rmdir removes only an empty directory.
    std::remove(fifo.c_str());
    ::rmdir(dir);
}

// Opening for writing keeps the existing content: the write at offset 1 replaces "bc" and extends
// the file from 3 to 4 bytes, leaving the "a".
TEST(FileRandomAccessStream, ReadWriteFileWritesInPlace) {
    TempFile file("abc", ".bin");
    IRandomAccessStream stream;
    ASSERT_EQ(CreateRandomAccessStreamOnFile(file.hpath().c_str(), 1, rt::guid_of<IRandomAccessStream>(), stream.put_void()), S_OK);
    auto com = comStreamOver(stream);
    stream.Seek(1);
    writeAll(com.get(), "XYZ");
    EXPECT_EQ(com->Commit(0), S_OK);
    // Reads by path through a separate handle, so the check sees what reached the file and not the
    // stream's own view of it.
    std::ifstream in(file.path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "aXYZ");
}

TEST(StorageFile, PathNamesAndOpenRead) {
    TempFile file("\x89PNG", ".PNG");
    // Results are taken without waiting, so the operation has to be complete by the time it is
    // returned.
    auto storageFile = Windows::Storage::StorageFile::GetFileFromPathAsync(file.hpath()).GetResults();
    EXPECT_EQ(storageFile.Path(), file.hpath());
    // Skips the five characters of "/tmp/", leaving the bare file name.
    EXPECT_EQ(rt::to_string(storageFile.Name()), file.path.substr(5));
    // The extension keeps its dot and its original case, although the content type below is found
    // regardless of case.
    EXPECT_EQ(storageFile.FileType(), u".PNG");
    EXPECT_EQ(storageFile.ContentType(), u"image/png");

    IRandomAccessStreamWithContentType stream = storageFile.OpenReadAsync().GetResults();
    EXPECT_EQ(stream.ContentType(), u"image/png");
    EXPECT_EQ(stream.Size(), 4u);
    EXPECT_FALSE(stream.CanWrite());
    // The same file object can be opened for writing as well; the read-only limit belongs to the
    // opened stream.
    EXPECT_TRUE(storageFile.OpenAsync(Windows::Storage::FileAccessMode::ReadWrite).GetResults().CanWrite());

    // A missing file does not throw here: the operation is returned in the Error state and carries
    // the code.
    auto missing = Windows::Storage::StorageFile::GetFileFromPathAsync(u"/no/such/file");
    EXPECT_EQ(missing.Status(), Windows::Foundation::AsyncStatus::Error);
    EXPECT_EQ(missing.ErrorCode(), HRESULT_ERROR_FILE_NOT_FOUND);
}

// The image types come from the imaging codecs' catalogue, text from storage itself; the extension
// is matched in any case and a name without a known one has no type.
TEST(StorageFile, ContentTypeByExtension) {
    const std::pair<const char*, const char16_t*> cases[] = {
        {".JPG", u"image/jpeg"},         {".jpeg", u"image/jpeg"},     {".Tiff", u"image/tiff"},
        {".heic", u"image/heic"},        {".HEIF", u"image/heif"},     {".jxr", u"image/vnd.ms-photo"},
        {".dds", u"image/vnd.ms-dds"},   {".ico", u"image/x-icon"},    {".txt", u"text/plain"},
        {".dng", u""},                   {".jpg.bak", u""},            {"", u""},
    };
    for (const auto& [suffix, type] : cases) {
        // A new file per row, removed at the end of each pass. The generated part of the name has
        // no dot, so the suffix alone decides; for ".jpg.bak" only the final ".bak" counts.
        TempFile file("x", suffix);
        auto storageFile = Windows::Storage::StorageFile::GetFileFromPathAsync(file.hpath()).GetResults();
        EXPECT_EQ(storageFile.ContentType(), type) << suffix;
    }
}

// A new buffer has capacity but length 0. The length may be raised up to the capacity, 8, and 9 is
// refused.
TEST(Buffer, LengthWithinCapacityAndBytesInPlace) {
    Buffer buffer(8);
    EXPECT_EQ(buffer.Capacity(), 8u);
    EXPECT_EQ(buffer.Length(), 0u);
    buffer.Length(8);
    EXPECT_EQ(buffer.Length(), 8u);
    EXPECT_EQ(CodeOf([&] { buffer.Length(9); }), E_INVALIDARG);

    // This interface hands out a pointer to the buffer's own storage. The second call must return
    // the same address and show the bytes set through the first, which proves that no copy is
    // made.
    rt::com_ptr<IBufferByteAccess> access;
    ASSERT_EQ(buffer.abi()->QueryInterface(IBufferByteAccess::iid, access.put_void()), S_OK);
    BYTE* bytes = nullptr;
    ASSERT_EQ(access->Buffer(&bytes), S_OK);
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xAB, 8);
    BYTE* again = nullptr;
    access->Buffer(&again);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(again[7], 0xAB);
    EXPECT_EQ(access->Buffer(nullptr), E_POINTER);
}

TEST(AsyncStreams, ReadWriteFlushAndCopy) {
    InMemoryRandomAccessStream stream;
    Buffer buffer(8);
    rt::com_ptr<IBufferByteAccess> access;
    buffer.abi()->QueryInterface(IBufferByteAccess::iid, access.put_void());
    BYTE* bytes = nullptr;
    access->Buffer(&bytes);
    std::memcpy(bytes, "abcdefgh", 8);
    // Eight bytes were placed in the buffer but the length says 6, and the length decides how many
    // are written.
    buffer.Length(6);
    EXPECT_EQ(stream.WriteAsync(buffer).GetResults(), 6u);
    EXPECT_TRUE(stream.FlushAsync().GetResults());
    EXPECT_EQ(stream.Size(), 6u);

    stream.Seek(2);
    Buffer into(8);
    // From position 2 of 6 only 4 bytes remain, so the 8 requested shrink to 4, which becomes the
    // length of the returned buffer.
    IBuffer read = stream.ReadAsync(into, 8, InputStreamOptions::None).GetResults();
    EXPECT_EQ(read.Length(), 4u);
    EXPECT_EQ(stream.Position(), 6u);
    // A count of 9 exceeds the capacity of 8; the failure is held in the operation and is not
    // thrown by the call.
    auto tooMany = stream.ReadAsync(into, 9, InputStreamOptions::None);
    EXPECT_EQ(tooMany.ErrorCode(), E_INVALIDARG);

    // Copying runs on a pool thread and reports the bytes copied.
    std::string big(200000, 'x');
    // 251 divides no power of two, so a block misplaced by a power-of-two distance would show up
    // as different bytes.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    InMemoryRandomAccessStream source, target;
    writeAll(comStreamOver(source).get(), big);
    // Writing left the source at its end, and the copy starts from the current position.
    source.Seek(0);
    auto copy = RandomAccessStream::CopyAsync(source, target);
    // Carries the result from the completion handler to this thread. The handler refers to this
    // local, so the test waits on the future before leaving the scope.
    std::promise<std::uint64_t> done;
    copy.Completed([&](const auto& op, Windows::Foundation::AsyncStatus) { done.set_value(op.GetResults()); });
    EXPECT_EQ(done.get_future().get(), big.size());
    auto targetCom = comStreamOver(target);
    seek(targetCom.get(), 0, STREAM_SEEK_SET);
    // Asks for more than was copied, so the short read also proves that the target ends after
    // exactly 200000 bytes.
    EXPECT_EQ(readUpTo(targetCom.get(), 300000, S_FALSE), big);
}
