#pragma once
// IEnumString over a fixed list of strings.
#include <mutex>
#include <string>
#include <vector>

#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {

class StringEnumerator : public rt::implements<StringEnumerator, IEnumString> {
public:
    explicit StringEnumerator(std::vector<std::u16string> strings, std::size_t next = 0)
        : m_strings(std::move(strings)), m_next(next) {}

    HRESULT Next(ULONG count, LPOLESTR* elements, ULONG* fetched) noexcept override;
    HRESULT Skip(ULONG count) noexcept override;
    HRESULT Reset() noexcept override;
    HRESULT Clone(IEnumString** enumerator) noexcept override;

private:
    std::mutex m_lock;
    const std::vector<std::u16string> m_strings;
    std::size_t m_next;
};

}  // namespace imaging::metadata
