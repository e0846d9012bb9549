// The converters of the web's charset label table (charset_labels.cpp) and
// their Windows code page numbers, for the back end that converts through
// the system's own converters (codepage_win32.cpp). Which of them the
// platform's back end serves: converter_available (codepage_backend.h).
//
//   converter_code_page("windows-1252") == 1252;  converter_code_page("ISO-8859-10") == 0
#pragma once

#include <string_view>

namespace notepics {

// The Windows code page of a converter the label table names (its exact
// name, as charset_label_converter returns it); 0 when the table does not
// hold it or Windows has no code page for it.
int converter_code_page(std::string_view converter);

}  // namespace notepics
