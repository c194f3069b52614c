// Canonical SQL text of data types: INT, DECIMAL(10,2), ARRAY<STRING>, STRUCT<x INT64>.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Writes data type trees as SQL text into the renderer's buffer. data_type chooses by kind and
// recurses for array elements, map keys and values, and struct fields (through struct_fields), so
// a nested type such as STRUCT<a INT64, b ARRAY<STRING>> comes out in one pass. Style flags on
// each node pick the bracket form (angle, parentheses, suffix or keyword). Named types send each
// parenthesised parameter through type_param, which normalises its spacing and letter case.
void Renderer::data_type(const DataType& t) {
  switch (t.kind) {
    case DataTypeKind::Named: {
      for (uint32_t i = 0; i < t.words.size(); ++i) {
        // Dotted names join parts with '.' and go through ident. Other names, such as DOUBLE
        // PRECISION, join words with a space and go through word.
        if (i) o.push_back(t.dotted ? '.' : ' ');
        if (t.dotted) {
          ident(t.words[i]);
        } else {
          word(t.words[i]);
        }
      }
      if (t.has_params) {
        o.push_back('(');
        for (uint32_t i = 0; i < t.params.size(); ++i) {
          // Parameters are joined by ',' with no space, so "decimal(10, 2)" renders as
          // "DECIMAL(10,2)", as the tests expect.
          if (i) o.push_back(',');
          type_param(t.params[i]);
        }
        o.push_back(')');
      }
      for (const Ident& w : t.suffix_words) {
        o.push_back(' ');
        word(w);
      }
      break;
    }
    case DataTypeKind::Array:
      switch (t.array_style) {
        case ArrayTypeStyle::Angle:
          o.append("ARRAY<");
          data_type(*t.element);
          o.push_back('>');
          break;
        case ArrayTypeStyle::Parens:
          o.append("ARRAY(");
          data_type(*t.element);
          o.push_back(')');
          break;
        case ArrayTypeStyle::Suffix:
          data_type(*t.element);
          o.push_back('[');
          // array_size is appended as raw text, so an empty size gives "INT[]".
          o.append(t.array_size);
          o.push_back(']');
          break;
        case ArrayTypeStyle::Keyword:
          data_type(*t.element);
          o.append(" ARRAY");
          break;
      }
      break;
    case DataTypeKind::Struct: {
      // Only the angle style closes with '>'. The ROW, OBJECT and parenthesised STRUCT forms all
      // close with ')'.
      bool angle = t.struct_style == StructTypeStyle::Angle;
      o.append(t.struct_style == StructTypeStyle::Row      ? "ROW("
               : t.struct_style == StructTypeStyle::Object ? "OBJECT("
               : angle                                     ? "STRUCT<"
                                                           : "STRUCT(");
      struct_fields(t.fields);
      o.push_back(angle ? '>' : ')');
      break;
    }
    case DataTypeKind::Map:
      o.append(t.map_parens ? "MAP(" : "MAP<");
      data_type(*t.key);
      o.append(", ");
      data_type(*t.value);
      o.push_back(t.map_parens ? ')' : '>');
      break;
  }
}

// Outside quotes, each run of whitespace becomes one space, and it is written only when another
// character follows, so leading and trailing whitespace disappear. ASCII lower-case letters are
// upper-cased. Text from an opening ', " or ` up to the matching quote is copied unchanged.
// Example: " max " gives "MAX", and "10 ,2" gives "10 ,2".
void Renderer::type_param(std::string_view p) {
  bool space = false;
  char quote = 0;
  for (char c : p) {
    if (quote) {
      o.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space) o.push_back(' ');
    space = false;
    if (c == '\'' || c == '"' || c == '`') quote = c;
    o.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
}

void Renderer::struct_fields(const List<StructTypeField>& fields) {
  for (uint32_t i = 0; i < fields.size(); ++i) {
    if (i) o.append(", ");
    // A field without a name writes only its type.
    if (fields[i].has_name) {
      ident(fields[i].name);
      o.push_back(' ');
    }
    data_type(*fields[i].type);
  }
}

}  // namespace tovu::sql::detail
