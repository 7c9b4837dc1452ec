#pragma once
// A cancellation flag of the component's own, polled by asset loaders between their steps.
#include <mutex>

#include "component/Core/CustomCancellationTokenSource.g.h"

namespace OrvinellComponent::Core::implementation {

class CustomCancellationToken : public CustomCancellationTokenT<CustomCancellationToken> {
public:
    bool IsCancellationRequested() const;
    void RequestCancellation();

private:
    mutable std::recursive_mutex m_lock;
    bool m_cancellationRequested = false;
};

class CustomCancellationTokenSource : public CustomCancellationTokenSourceT<CustomCancellationTokenSource> {
public:
    CustomCancellationTokenSource();

    ICustomCancellationToken Token() const;
    void Cancel();

private:
    const rt::com_ptr<CustomCancellationToken> m_token;
};

}  // namespace OrvinellComponent::Core::implementation
