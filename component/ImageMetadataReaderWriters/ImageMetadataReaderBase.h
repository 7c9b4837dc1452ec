/*
 * Gives a projected metadata class its asynchronous reading surface without holding any state of
 * its own. The reading methods are thin calls that name a member of ImageMetadataReaderInternal
 * and hand it to forward, the one coroutine that keeps the object alive, starts the internal
 * operation and passes its result or failure on. InitializeAsync repeats that pattern by itself
 * because it yields no value. Opening, caching and locking are left to the internal object, so a
 * method added here needs only a counterpart there.
 */
#pragma once
// The sixteen reading methods every metadata reader and writer class shares. Each holds its object
// for the operation's life (the application may let go at once), awaits the internal object's
// operation of the same name and resumes on the thread that completed it. D provides
// ReaderInternal().
#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"
#include "platform/runtime/implements.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

// The static_casts below need D to derive from this class with itself as the argument; D must also
// supply class_type, the projected type that Strong() asks for.
template <typename D>
class ImageMetadataReaderBaseMethods {
    using Internal = ImageMetadataReaderInternal;
    template <typename T>
    using Operation = Windows::Foundation::IAsyncOperation<T>;

public:
    // Its own coroutine, since forward accepts only members that return an IAsyncOperation<T> and
    // this one returns an IAsyncAction.
    Windows::Foundation::IAsyncAction InitializeAsync() {
        const auto strong = Strong();
        co_await Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter(internal().InitializeAsync());
    }
    Operation<ImageInfoReadWriteCore::ImageContainerFormat> GetContainerFormatAsync() {
        return forward(&Internal::GetContainerFormatAsync);
    }
    Operation<std::uint32_t> GetFrameCountAsync() { return forward(&Internal::GetFrameCountAsync); }
    Operation<ValueMap> ReadFrameOrContainerMetadataAsync(Names names, std::uint32_t frameIndex) {
        return forward(&Internal::ReadFrameOrContainerMetadataAsync, std::move(names), frameIndex);
    }
    Operation<ValueMap> ReadFrameMetadataAsync(Names names, std::uint32_t frameIndex) {
        return forward(&Internal::ReadFrameMetadataAsync, std::move(names), frameIndex);
    }
    Operation<ValueMap> ReadContainerMetadataAsync(Names names) {
        return forward(&Internal::ReadContainerMetadataAsync, std::move(names));
    }
    Operation<std::uint32_t> GetFrameMetadataBlockCountAsync(std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameMetadataBlockCountAsync, frameIndex);
    }
    Operation<SubBlockReaders> GetFrameMetadataSubBlockReadersAsync(std::uint32_t start, std::uint32_t count,
                                                                    std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameMetadataSubBlockReadersAsync, start, count, frameIndex);
    }
    Operation<SubBlockReader> GetFrameMetadataSubBlockReaderAtIndexAsync(std::uint32_t index,
                                                                         std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameMetadataSubBlockReaderAtIndexAsync, index, frameIndex);
    }
    Operation<std::uint32_t> GetContainerMetadataBlockCountAsync() {
        return forward(&Internal::GetContainerMetadataBlockCountAsync);
    }
    Operation<SubBlockReaders> GetContainerMetadataSubBlockReadersAsync(std::uint32_t start, std::uint32_t count) {
        return forward(&Internal::GetContainerMetadataSubBlockReadersAsync, start, count);
    }
    Operation<SubBlockReader> GetContainerMetadataSubBlockReaderAtIndexAsync(std::uint32_t index) {
        return forward(&Internal::GetContainerMetadataSubBlockReaderAtIndexAsync, index);
    }
    Operation<Windows::Graphics::Imaging::BitmapSize> GetContainerDimensionsAsync() {
        return forward(&Internal::GetContainerDimensionsAsync);
    }
    Operation<Windows::Graphics::Imaging::BitmapSize> GetFrameDimensionsAsync(std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameDimensionsAsync, frameIndex);
    }
    Operation<Windows::Foundation::Point> GetFrameDpiAsync(std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameDpiAsync, frameIndex);
    }
    Operation<Windows::Storage::FileProperties::PhotoOrientation> GetFrameOrientationAsync(std::uint32_t frameIndex) {
        return forward(&Internal::GetFrameOrientationAsync, frameIndex);
    }

protected:
    auto Strong() { return rt::as_projected<typename D::class_type>(static_cast<D*>(this)); }

private:
    // For the in-place writer this is the writer's own internal object seen as its reader base, so
    // reads and edits share one decoder and one frame cache.
    Internal& internal() { return static_cast<D*>(this)->ReaderInternal(); }

    // T and Params come from the member pointer and Args from the call, so an argument need only
    // convert to its parameter. GetFrameCountAsync, for example, gives T = std::uint32_t and two
    // empty packs. The arguments are taken by value so that the coroutine owns them and can move
    // them into the internal call.
    template <typename T, typename... Params, typename... Args>
    Operation<T> forward(Operation<T> (Internal::*operation)(Params...), Args... args) {
        // Has to come before the co_await: the internal object is a member of D, and losing the
        // last reference during the wait would destroy it under the running operation.
        const auto strong = Strong();
        co_return co_await Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter(
            (internal().*operation)(std::move(args)...));
    }
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
