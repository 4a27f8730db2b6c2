#pragma once

#include <vector>

/// One coloured span of a line, as a line colourer hands it to the editor: the span runs from
/// its column to the next block's column (or the end of the line). No Qt here, so colourers are
/// tested and fuzzed without the editor.
struct TEXTBLOCK {
  int m_nCharPos;     ///< first column of the span
  int m_nColorIndex;  ///< an index of the editor's palette (textpad/colorindex.h)
};

/// The blocks of one line, in increasing column order.
using TextBlockList = std::vector<TEXTBLOCK>;
