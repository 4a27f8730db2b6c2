#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace testing_support {

/// A std::unique_ptr deleter for an object made by a factory, ended the way its interface says:
/// DeleteWith<> calls the object's Release(); DeleteWith<F> calls F with the pointer, F being a
/// member function (&CCtiFile::Delete) or a free function (&QorFreeTree).
template <auto Free = nullptr>
struct DeleteWith {
  template <class T>
  void operator()(T* object) const {
    if constexpr (std::is_null_pointer_v<decltype(Free)>)
      object->Release();
    else
      std::invoke(Free, object);
  }
};

/// An owner of a factory's object that ends it through DeleteWith<Free>.
template <class T, auto Free = nullptr>
using Owned = std::unique_ptr<T, DeleteWith<Free>>;

}  // namespace testing_support
