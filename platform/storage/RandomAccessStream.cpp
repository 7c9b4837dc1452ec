/*
 * Copies one stream into another by alternating a read and a write through a single 64 KB buffer
 * until a read comes back empty, then flushes the destination. Each operation is waited for before
 * the next starts, so the buffer is never filled while it is being written.
 */
#include "platform/storage/RandomAccessStream.h"

#include <future>

#include "platform/runtime/async.h"
#include "platform/threading/resume_background.h"

namespace Windows::Storage::Streams::implementation {
namespace {

// The result of an operation, waiting on this pool thread for one still running.
template <typename Operation>
auto resultOf(const Operation& operation) {
    if (operation.Status() == Windows::Foundation::AsyncStatus::Started) {
        std::promise<void> done;
        operation.Completed([&done](const Operation&, Windows::Foundation::AsyncStatus) { done.set_value(); });
        done.get_future().wait();
    }
    return operation.GetResults();
}

}  // namespace

Windows::Foundation::IAsyncOperationWithProgress<std::uint64_t, std::uint64_t> RandomAccessStream::CopyAsync(
    IInputStream source, IOutputStream destination) {
    if (!source || !destination) rt::throw_hresult(E_POINTER);
    auto progress = co_await rt::get_progress_token();
    // resultOf blocks the thread it runs on, so the work leaves the caller's thread first.
    co_await rt::resume_background();
    constexpr std::uint32_t kChunk = 64 * 1024;
    Buffer buffer(kChunk);
    std::uint64_t copied = 0;
    for (;;) {
        // A 150,000-byte source that fills its reads gives 65,536, 65,536 and 18,928 bytes, then
        // an empty read that ends the loop.
        IBuffer read = resultOf(source.ReadAsync(buffer, kChunk, InputStreamOptions::None));
        if (read.Length() == 0) break;
        const std::uint32_t written = resultOf(destination.WriteAsync(read));
        copied += written;
        progress(copied);
        if (written < read.Length()) rt::throw_hresult(E_FAIL, u"The destination took fewer bytes than it was given.");
    }
    resultOf(destination.FlushAsync());
    co_return copied;
}

}  // namespace Windows::Storage::Streams::implementation
