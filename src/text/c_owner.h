// A move-only owner of an object of a C library, released by that library's
// own function when the owner goes out of scope (or is reset). A null
// pointer is owned as nothing and never released.
//
//   using Code = COwner<pcre2_code, pcre2_code_free>;
//   Code code(pcre2_compile(...));  // pcre2_code_free(code.get()) at the end
#pragma once

#include <memory>

namespace notepics {

// Calls `Release` on what the owner holds.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* object) const noexcept {
        Release(object);
    }
};

template <typename T, auto Release>
using COwner = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace notepics
