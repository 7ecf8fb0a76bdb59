#pragma once
// Path components as a collection tool encoded them, decoded for matching: "%XX" stands for a
// byte (Velociraptor writes "%5C%5C.%5CC%3A" for "\\.\C:"), and a run of such bytes is UTF-8.
#include <string>
#include <string_view>

/// `component` with each run of "%XX" replaced by the text its bytes encode; a "%" not followed by
/// two hex digits stays as it is.
std::u16string decodeComponent(std::u16string_view component);
