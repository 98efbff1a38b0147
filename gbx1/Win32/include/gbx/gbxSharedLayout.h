// Checks of a layout that other processes read: a mapping, a pipe record. 32-bit and
// 64-bit processes of the product share them, so every field is a fixed-width integer
// (or an array of them, or a record checked the same way) at an offset and of a size
// spelled as numbers. Both builds compile the same numbers: a pointer, HANDLE, size_t or
// long double in such a layout fails one of them.
#pragma once
#include <cstddef>
#include <type_traits>

namespace gbx {

// An integer or an enumeration, alone or as an array; never a pointer, floating point or
// bool (whose width the language leaves open).
template <typename Field>
constexpr bool kIsFixedWidthField =
    (std::is_integral_v<std::remove_cv_t<std::remove_all_extents_t<Field>>> ||
     std::is_enum_v<std::remove_cv_t<std::remove_all_extents_t<Field>>>) &&
    !std::is_same_v<std::remove_cv_t<std::remove_all_extents_t<Field>>, bool>;

// A record or union inside a shared layout, whose own fields are checked where it is declared.
template <typename Field>
constexpr bool kIsCheckedRecord =
    (std::is_class_v<std::remove_all_extents_t<Field>> || std::is_union_v<std::remove_all_extents_t<Field>>) &&
    std::is_standard_layout_v<std::remove_all_extents_t<Field>> &&
    std::is_trivially_copyable_v<std::remove_all_extents_t<Field>>;

} // namespace gbx

// The whole layout: its size, and that it holds nothing a copy between processes breaks.
#define GBX_SHARED_LAYOUT(Type, bytes)                                                              \
    static_assert(sizeof(Type) == (bytes), #Type " is " #bytes " bytes in every build");           \
    static_assert(std::is_standard_layout_v<Type> && std::is_trivially_copyable_v<Type>,           \
                  #Type " is plain data")

// A fixed-width field at its offset, of its size.
#define GBX_SHARED_FIELD(Type, field, offset, bytes)                                                \
    static_assert(offsetof(Type, field) == (offset), #Type "::" #field " sits at " #offset);       \
    static_assert(sizeof(Type::field) == (bytes), #Type "::" #field " is " #bytes " bytes");       \
    static_assert(gbx::kIsFixedWidthField<decltype(Type::field)>,                                   \
                  #Type "::" #field " is a fixed-width integer, not a pointer, handle or size_t")

// A nested record or union at its offset, of its size; its fields have their own checks.
#define GBX_SHARED_RECORD_FIELD(Type, field, offset, bytes)                                         \
    static_assert(offsetof(Type, field) == (offset), #Type "::" #field " sits at " #offset);       \
    static_assert(sizeof(Type::field) == (bytes), #Type "::" #field " is " #bytes " bytes");       \
    static_assert(gbx::kIsCheckedRecord<decltype(Type::field)>, #Type "::" #field " is plain data")
