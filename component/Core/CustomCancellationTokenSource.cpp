#include "component/Core/CustomCancellationTokenSource.h"

namespace OrvinellComponent::Core::implementation {

bool CustomCancellationToken::IsCancellationRequested() const {
    std::lock_guard lock(m_lock);
    return m_cancellationRequested;
}

void CustomCancellationToken::RequestCancellation() {
    std::lock_guard lock(m_lock);
    m_cancellationRequested = true;
}

CustomCancellationTokenSource::CustomCancellationTokenSource() : m_token(rt::make_self<CustomCancellationToken>()) {}

ICustomCancellationToken CustomCancellationTokenSource::Token() const {
    return rt::as_projected<ICustomCancellationToken>(m_token);
}

void CustomCancellationTokenSource::Cancel() { m_token->RequestCancellation(); }

}  // namespace OrvinellComponent::Core::implementation
