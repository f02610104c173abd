/*
 * Finds the nearest table colour by searching a short candidate list for the cell a colour falls
 * into. The constructor only removes duplicate colours; Index calls BuildCell when it first meets
 * a cell, and that appends the cell's candidates to one shared pool. Positions in the pool refer
 * to the distinct colours, and m_tableIndex turns the winner back into an index of the caller's
 * table.
 */
#include "platform/gdi/ColourMatch.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr int kCellShift = 3; // 8 levels of each component per cell
constexpr int kCellsPerAxis = 256 >> kCellShift;
constexpr std::uint32_t kUnbuilt = UINT32_MAX;

// Red is the most significant digit in base 32: (255, 0, 8) gives (31 * 32 + 0) * 32 + 1 = 31745.
// BuildCell undoes this arithmetic.
int CellOf(int r, int g, int b)
{
    return ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis +
           (b >> kCellShift);
}

int Distance(QRgb a, int r, int g, int b)
{
    const int dr = qRed(a) - r, dg = qGreen(a) - g, db = qBlue(a) - b;
    return dr * dr + dg * dg + db * db;
}

// Nearest and farthest distance along one axis from v to the range [lo, hi].
void AxisRange(int v, int lo, int hi, int& nearest, int& farthest)
{
    nearest = v < lo ? lo - v : (v > hi ? v - hi : 0);
    // For the range [8, 15], v = 10 gives nearest 0 and farthest 5; v = 20 gives 5 and 12.
    farthest = std::max(v - lo, hi - v);
}
} // namespace

CNearestColour::CNearestColour(const std::vector<QRgb>& table)
    : m_cellStart(size_t(kCellsPerAxis) * kCellsPerAxis * kCellsPerAxis, kUnbuilt),
      m_cellCount(m_cellStart.size(), 0)
{
    for (size_t i = 0; i < table.size(); ++i)
    {
        const QRgb c = table[i] | 0xFF000000u;
        if (std::find(m_colours.begin(), m_colours.end(), c) == m_colours.end())
        {
            m_colours.push_back(c);
            m_tableIndex.push_back(int(i));
        }
    }
}

void CNearestColour::BuildCell(int cell)
{
    const int lo[3] = {(cell / (kCellsPerAxis * kCellsPerAxis)) << kCellShift,
                       ((cell / kCellsPerAxis) % kCellsPerAxis) << kCellShift,
                       (cell % kCellsPerAxis) << kCellShift};
    const int span = (1 << kCellShift) - 1;
    std::vector<int> nearest(m_colours.size());
    int bound = INT_MAX; // the least farthest distance of any entry
    for (size_t k = 0; k < m_colours.size(); ++k)
    {
        const int v[3] = {qRed(m_colours[k]), qGreen(m_colours[k]), qBlue(m_colours[k])};
        int nearSum = 0, farSum = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            int n, f;
            AxisRange(v[axis], lo[axis], lo[axis] + span, n, f);
            nearSum += n * n;
            farSum += f * f;
        }
        nearest[k] = nearSum;
        bound = std::min(bound, farSum);
    }
    m_cellStart[size_t(cell)] = std::uint32_t(m_pool.size());
    // An entry whose nearest distance exceeds the bound loses everywhere in the cell. Equality
    // stays in, so ties still reach Index, and the entry that set the bound always passes, so a
    // built cell is never empty.
    for (size_t k = 0; k < m_colours.size(); ++k)
        if (nearest[k] <= bound)
            m_pool.push_back(std::uint16_t(k));
    m_cellCount[size_t(cell)] = std::uint16_t(m_pool.size() - m_cellStart[size_t(cell)]);
}

int CNearestColour::Index(QRgb c)
{
    if (m_colours.empty())
        return 0;
    c |= 0xFF000000u;
    if (c == m_lastColour) // neighbouring pixels often share a colour
        return m_lastIndex;
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    const int cell = CellOf(r, g, b);
    if (m_cellStart[size_t(cell)] == kUnbuilt)
        BuildCell(cell);
    // Taken after BuildCell, because growing m_pool may move its storage.
    const std::uint16_t* pCandidates = &m_pool[m_cellStart[size_t(cell)]];
    const int count = m_cellCount[size_t(cell)];
    int best = pCandidates[0];
    // An exact match has distance 0 and ends the loop early.
    int bestDistance = Distance(m_colours[size_t(best)], r, g, b);
    // Candidates are in table order, so a strict comparison keeps the lowest
    // index among equally near colours.
    for (int k = 1; k < count && bestDistance > 0; ++k)
    {
        const int d = Distance(m_colours[pCandidates[k]], r, g, b);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = pCandidates[k];
        }
    }
    m_lastColour = c;
    m_lastIndex = m_tableIndex[size_t(best)];
    return m_lastIndex;
}
