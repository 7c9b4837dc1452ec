#pragma once
// The asynchronous face of both writers, written once over the writer's internal object: empty
// inputs and a free writer lock answer on the caller's thread, everything else on the thread pool
// (the promise's cancellation check comes with the move). The public classes hold a strong
// reference across each operation, so the plain pointer stays good.
#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageMetadataReaderWriters/MetadataWriterInternal.h"
#include "platform/runtime/async.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;

template <typename Internal>
struct MetadataWriterOperations {
    using Action = Windows::Foundation::IAsyncAction;
    using NamesOperation = Windows::Foundation::IAsyncOperation<NameList>;

    static Action InitializeAsync(Internal* writer) {
        if constexpr (requires { writer->TryIsInitialized(); })
            if (writer->TryIsInitialized()) co_return;
        co_await rt::resume_background();
        writer->InitializeWriter();
    }

    // The first frame takes what it can, the container the rest; then, when asked, the commit.
    template <typename Input, auto Work>
    static NamesOperation FirstFrameOrContainerAsync(Internal* writer, Input input, bool flush) {
        if (IsEmptyInput(input)) co_return NewNameList();
        co_await rt::resume_background();
        NameList result = (writer->*Work)(input);
        if (flush) writer->Flush();
        co_return result;
    }

    // One level, frame or container, into a list made on the caller's thread.
    template <typename Input, auto Work>
    static NamesOperation LevelAsync(Internal* writer, Input input) {
        NameList result = NewNameList();
        if (IsEmptyInput(input)) co_return result;
        co_await rt::resume_background();
        (writer->*Work)(input, result);
        co_return result;
    }

    static Windows::Foundation::IAsyncOperation<bool> GoToNextFrameAsync(Internal* writer) {
        co_await rt::resume_background();
        co_return writer->GoToNextFrame();
    }

    static Action FlushAsync(Internal* writer) {
        co_await rt::resume_background();
        writer->Flush();
    }

    static Windows::Foundation::IAsyncOperation<std::uint32_t> GetCurrentFrameIndexAsync(Internal* writer) {
        std::uint32_t index = 0;
        if (writer->TryGetCurrentFrameIndex(index)) co_return index;
        co_await rt::resume_background();
        co_return writer->GetCurrentFrameIndex();
    }
};

// The twelve writer methods of a public class D, each over the internal operation of its name.
template <typename D, typename Internal>
class MetadataWriterMethods {
    using Ops = MetadataWriterOperations<Internal>;
    using NamesOperation = typename Ops::NamesOperation;

public:
    Windows::Foundation::IAsyncAction InitializeWriterAsync() {
        const auto strong = strongSelf();
        co_await complete_on_any_awaiter(Ops::InitializeAsync(&internal()));
    }
    NamesOperation WriteFirstFrameOrContainerMetadataAndFlushAsync(ValueMap values) {
        return forward(
            Ops::template FirstFrameOrContainerAsync<ValueMap, &Internal::WriteFirstFrameOrContainerMetadata>(
                &internal(), std::move(values), true));
    }
    NamesOperation WriteFirstFrameOrContainerMetadataAsync(ValueMap values) {
        return forward(
            Ops::template FirstFrameOrContainerAsync<ValueMap, &Internal::WriteFirstFrameOrContainerMetadata>(
                &internal(), std::move(values), false));
    }
    NamesOperation WriteFrameMetadataAsync(ValueMap values) {
        return forward(
            Ops::template LevelAsync<ValueMap, &Internal::WriteFrameMetadata>(&internal(), std::move(values)));
    }
    NamesOperation WriteContainerMetadataAsync(ValueMap values) {
        return forward(
            Ops::template LevelAsync<ValueMap, &Internal::WriteContainerMetadata>(&internal(), std::move(values)));
    }
    NamesOperation RemoveFirstFrameOrContainerMetadataAndFlushAsync(Names names) {
        return forward(Ops::template FirstFrameOrContainerAsync<Names, &Internal::RemoveFirstFrameOrContainerMetadata>(
            &internal(), std::move(names), true));
    }
    NamesOperation RemoveFirstFrameOrContainerMetadataAsync(Names names) {
        return forward(Ops::template FirstFrameOrContainerAsync<Names, &Internal::RemoveFirstFrameOrContainerMetadata>(
            &internal(), std::move(names), false));
    }
    NamesOperation RemoveFrameMetadataAsync(Names names) {
        return forward(Ops::template LevelAsync<Names, &Internal::RemoveFrameMetadata>(&internal(), std::move(names)));
    }
    NamesOperation RemoveContainerMetadataAsync(Names names) {
        return forward(
            Ops::template LevelAsync<Names, &Internal::RemoveContainerMetadata>(&internal(), std::move(names)));
    }
    Windows::Foundation::IAsyncOperation<bool> GoToNextFrameAsync() {
        return forward(Ops::GoToNextFrameAsync(&internal()));
    }
    Windows::Foundation::IAsyncAction FlushAsync() {
        const auto strong = strongSelf();
        co_await complete_on_any_awaiter(Ops::FlushAsync(&internal()));
    }
    Windows::Foundation::IAsyncOperation<std::uint32_t> GetCurrentFrameIndexAsync() {
        return forward(Ops::GetCurrentFrameIndexAsync(&internal()));
    }

private:
    D& self() { return static_cast<D&>(*this); }
    Internal& internal() { return self().Internal(); }
    auto strongSelf() { return rt::as_projected<typename D::class_type>(&self()); }

    // Completes with the internal operation's result on the thread that completed it; the strong
    // reference keeps the internal object alive meanwhile.
    template <typename T>
    Windows::Foundation::IAsyncOperation<T> forward(Windows::Foundation::IAsyncOperation<T> operation) {
        const auto strong = strongSelf();
        co_return co_await complete_on_any_awaiter(std::move(operation));
    }
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
