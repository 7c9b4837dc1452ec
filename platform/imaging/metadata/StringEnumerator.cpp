#include "platform/imaging/metadata/StringEnumerator.h"

#include <cstring>

namespace imaging::metadata {

HRESULT StringEnumerator::Next(ULONG count, LPOLESTR* elements, ULONG* fetched) noexcept {
    if (!elements || (count > 1 && !fetched)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    ULONG done = 0;
    for (; done < count && m_next < m_strings.size(); ++done, ++m_next) {
        const std::u16string& s = m_strings[m_next];
        auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
        if (!copy) {
            for (ULONG i = 0; i < done; ++i) CoTaskMemFree(elements[i]);
            m_next -= done;
            if (fetched) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(copy, s.c_str(), (s.size() + 1) * sizeof(char16_t));
        elements[done] = copy;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT StringEnumerator::Skip(ULONG count) noexcept {
    std::lock_guard lock(m_lock);
    const std::size_t left = m_strings.size() - m_next;
    m_next += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT StringEnumerator::Reset() noexcept {
    std::lock_guard lock(m_lock);
    m_next = 0;
    return S_OK;
}

HRESULT StringEnumerator::Clone(IEnumString** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    std::lock_guard lock(m_lock);
    return rt::impl::boundary([&] { *enumerator = rt::make_self<StringEnumerator>(m_strings, m_next).detach(); });
}

}  // namespace imaging::metadata
