// Exact nearest-colour search for the layer's colour matching: squared RGB
// distance, the lowest table index on a tie (as GetNearestPaletteIndex).
//
// Pictures ask for the same few table colours over and over, and a picture of
// noise has far more distinct colours than a cache could hold. So the colour
// cube is cut into 8 x 8 x 8 cells; the first time a colour falls into a cell,
// the cell keeps the table entries that can be nearest to some colour inside
// it (usually one to three), and every search there looks at those only.
// An entry is left out of a cell only when it is farther from every colour of
// the cell than some other entry is from any of them, so the result is the
// same as a search of the whole table.
//
// Threads: one matcher is used by one thread.
#pragma once

#include <QColor>

#include <cstdint>
#include <vector>

class CNearestColour
{
public:
    // table: the colours to choose from (alpha ignored); at least one.
    explicit CNearestColour(const std::vector<QRgb>& table);
    // Index into the table of the colour nearest to c.
    int Index(QRgb c);

private:
    void BuildCell(int cell);

    std::vector<QRgb> m_colours;            // distinct table colours, in table order
    std::vector<int> m_tableIndex;          // first table index of each distinct colour
    std::vector<std::uint32_t> m_cellStart; // into m_pool; kUnbuilt until used
    std::vector<std::uint16_t> m_cellCount;
    std::vector<std::uint16_t> m_pool; // candidate indices into m_colours
    QRgb m_lastColour = 0;             // the last colour asked for (alpha 0: none yet)
    int m_lastIndex = 0;
};
