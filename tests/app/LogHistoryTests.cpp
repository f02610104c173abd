// The log history ring and the "Log…" window over it: the ring keeps the
// newest lines and counts the ones it dropped, the window shows the ring
// (with a note once lines were dropped), does nothing while hidden and
// catches up when shown again.
#include "app/LogHistory.h"
#include "app/LogHistoryDlg.h"
#include "tests/app/DialogFixture.h"

#include <QClipboard>
#include <QLabel>
#include <QTreeView>
#include <QTest>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Takes its lines from Numbered, so stored and expected text cannot differ in wording; equal
// bounds add nothing.
void AddNumbered(CLogHistory& history, int from, int to)
{
    for (const std::string& line : Numbered(from, to))
        history.Add(line);
}

// Every line gets a line end, the last one too, and no lines give an empty string. That is the
// form of CLogHistory::Text() after its note.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Finds the first item view at any depth below the window. The result is null if there is none,
// and Rows does not check for that.
QAbstractItemView* ListOf(CLogHistoryDlg& window)
{
    return window.findChild<QAbstractItemView*>();
}

// Reads the model instead of the painted list, so rows scrolled out of sight are included.
std::vector<std::string> Rows(CLogHistoryDlg& window)
{
    std::vector<std::string> rows;
    QAbstractItemModel* pModel = ListOf(window)->model();
    for (int row = 0; row < pModel->rowCount(); ++row)
        rows.push_back(pModel->index(row, 0).data().toString().toStdString());
    return rows;
}

// A hidden label and no label both give an empty string, so a test sees "no note" in one way only.
std::string Note(CLogHistoryDlg& window)
{
    QLabel* pNote = window.findChild<QLabel*>();
    return pNote && !pNote->isHidden() ? pNote->text().toStdString() : std::string();
}
} // namespace

TEST(LogHistoryRing, KeepsTheNewestLinesAndCountsTheDroppedOnes)
{
    struct Case
    {
        size_t capacity;
        int added;
        // Serial of the oldest line still held. Serials count from 0, so it is also the number of
        // lines dropped: with {3, 10, 7} the span runs from 7 to 10, its end being one past the
        // newest line.
        int firstKept;
        const char* note;
    };
    // The rows go from empty through exactly full, where nothing is dropped yet, to one line too
    // many, which has a singular wording, and on to slots reused more than once: 9 lines in 4
    // slots make two full rounds and one more.
    const Case cases[] = {
        {3, 0, 0, ""},
        {3, 2, 0, ""},
        {3, 3, 0, ""},
        {3, 4, 1, "… 1 earlier line dropped"},
        {3, 10, 7, "… 7 earlier lines dropped"},
        {1, 5, 4, "… 4 earlier lines dropped"},
        {4, 9, 5, "… 5 earlier lines dropped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", added " << c.added);
        CLogHistory history(c.capacity);
        AddNumbered(history, 0, c.added);
        const std::vector<std::string> kept = Numbered(c.firstKept, c.added);
        EXPECT_EQ(history.Lines(), kept);
        EXPECT_EQ(history.Count(), kept.size());
        EXPECT_EQ(history.Dropped(), uint64_t(c.firstKept));
        EXPECT_EQ(history.Span().first, uint64_t(c.firstKept));
        EXPECT_EQ(history.Span().end, uint64_t(c.added));
        EXPECT_EQ(history.DroppedNote(), c.note);
        const std::string note = *c.note ? std::string(c.note) + "\n" : std::string();
        EXPECT_EQ(history.Text(), note + Joined(kept));

        // Each held serial reads its own line, even from a slot reused in
        // place; a dropped or future serial reads nothing.
        std::string line = "untouched";
        // With nothing dropped there is no serial below the first, and 0 - 1 would turn into a
        // huge unsigned number.
        if (c.firstKept > 0)
        {
            EXPECT_FALSE(history.Line(uint64_t(c.firstKept - 1), line));
        }
        EXPECT_FALSE(history.Line(uint64_t(c.added), line));
        // A failed read must leave the caller's string as it was.
        EXPECT_EQ(line, "untouched");
        for (int s = c.firstKept; s < c.added; ++s)
        {
            ASSERT_TRUE(history.Line(uint64_t(s), line));
            EXPECT_EQ(line, "line " + std::to_string(s));
        }
    }
}

TEST(LogHistoryRing, SavedLogStartsWithTheDroppedNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two slots for three lines, so the first line is dropped and the file has to begin with the
    // note.
    CLogHistory history(2);
    history.Add("(10:00:00) a");
    history.Add("(10:00:01) 拍照成功!");
    history.Add("(10:00:02) Error:c\r\n");
    const std::string path = dir.path().toStdString() + "/log.txt";
    std::string error;
    ASSERT_TRUE(history.SaveTo(path, error)) << error;
    // Binary mode keeps the line ends as they are stored, which the comparison depends on.
    std::ifstream in(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The third line brings its own \r\n and still gets the \n that follows every line, hence
    // \r\n\n at the end.
    EXPECT_EQ(saved, "… 1 earlier line dropped\n(10:00:01) 拍照成功!\n(10:00:02) Error:c\r\n\n");
    // SaveTo does not create a folder that is absent; it returns false and fills in error.
    EXPECT_FALSE(history.SaveTo(dir.path().toStdString() + "/missing/log.txt", error));
    EXPECT_FALSE(error.empty());
}

// The window on its own, over a small ring.
TEST(LogHistoryWindow, ShowsTheRingCatchesUpWhenShownAndDoesNothingWhileHidden)
{
    CLogHistory history(5);
    AddNumbered(history, 0, 8);
    CLogHistoryDlg window(history, nullptr);
    window.show();
    EXPECT_EQ(Rows(window), Numbered(3, 8)) << "shown: the ring at once";
    EXPECT_EQ(Note(window), "… 3 earlier lines dropped");
    // The window's text has no line end after its last line, while the ring's text has one.
    EXPECT_EQ(window.Text().toStdString() + "\n", history.Text());

    // Shown: it follows the ring.
    AddNumbered(history, 8, 10);
    window.LinesAdded();
    // The list need not change inside LinesAdded, so the test waits for it.
    ASSERT_TRUE(PumpUntil([&] { return Rows(window) == Numbered(5, 10); }));
    EXPECT_EQ(Note(window), "… 5 earlier lines dropped");

    // Hidden: many lines come and the list does not move.
    window.hide();
    for (int i = 10; i < 200; ++i)
    {
        history.Add("line " + std::to_string(i));
        window.LinesAdded();
    }
    // Gives a delayed update time to run; checked at once, the unchanged list would prove little.
    Pump(200);
    EXPECT_EQ(ListOf(window)->model()->rowCount(), 5);
    // By now the ring itself has dropped 195 lines, so the old count shows that the hidden window
    // took no notice.
    EXPECT_EQ(Note(window), "… 5 earlier lines dropped");

    // Shown again: the lines that came while hidden, and the new count.
    window.show();
    EXPECT_EQ(Rows(window), Numbered(195, 200));
    EXPECT_EQ(Note(window), "… 195 earlier lines dropped");
    EXPECT_EQ(window.Text().toStdString() + "\n", history.Text());
}

TEST(LogHistoryWindow, LongLinesAreShownWholeInAColumnAsWideAsTheLongest)
{
    CLogHistory history(4);
    history.Add("short");
    CLogHistoryDlg window(history, nullptr);
    window.show();
    auto* pTree = window.findChild<QTreeView*>();
    ASSERT_NE(pTree, nullptr);
    const QFontMetrics metrics(pTree->font());
    const QString longLine = QStringLiteral("(12:00:00) Error:") + QString(300, QLatin1Char('x'));
    // The column has to start out narrower than the long line, or the width check in the loop
    // would prove nothing.
    EXPECT_LT(pTree->columnWidth(0), metrics.horizontalAdvance(longLine));
    // Shown while open, and after a reopening that starts the list anew.
    for (bool bReopen : {false, true})
    {
        if (bReopen)
        {
            window.hide();
            // Four lines fill the ring of 4 and push out all that the window showed before, so
            // reopening cannot build on rows it already has.
            AddNumbered(history, 0, 4);
            history.Add(longLine.toStdString());
            window.show();
        }
        else
        {
            history.Add(longLine.toStdString());
            window.LinesAdded();
            ASSERT_TRUE(PumpUntil([&] { return Rows(window).back() == longLine.toStdString(); }));
        }
        EXPECT_GE(pTree->columnWidth(0), metrics.horizontalAdvance(longLine)) << bReopen;
    }
}

TEST(LogHistoryWindow, CtrlCCopiesTheSelectedRowsInOrder)
{
    CLogHistory history(10);
    AddNumbered(history, 0, 6);
    CLogHistoryDlg window(history, nullptr);
    window.show();
    QAbstractItemView* pList = ListOf(window);
    QAbstractItemModel* pModel = pList->model();
    QApplication::clipboard()->clear();
    // Row 4 is selected before row 1, so the expected text shows that copying goes by row and not
    // by the order of selection.
    pList->selectionModel()->select(pModel->index(4, 0), QItemSelectionModel::Select);
    pList->selectionModel()->select(pModel->index(1, 0), QItemSelectionModel::Select);
    pList->setFocus();
    QTest::keySequence(pList, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line 1\nline 4\n");
}

using LogHistoryInWindowTest = DialogFixture;

// Through the main window: a long run's log keeps only the ring, the Log…
// window opened after it shows the newest lines, and while hidden it keeps
// no rows beyond the ring.
TEST_F(LogHistoryInWindowTest, LongLogKeepsTheRingAndTheLogWindowShowsItsNewestLines)
{
    CreateDialog();
    m_pDlg->show();
    const CLogHistory& history = m_pDlg->LogHistory();
    const uint64_t before = history.Span().end; // what the window logged by itself
    const int extra = 25;
    const int total = int(kLogHistoryLines) + extra;
    for (int i = 0; i < total; ++i)
        m_pDlg->LogMessage("line " + std::to_string(i));
    ASSERT_EQ(history.Count(), kLogHistoryLines);
    const uint64_t dropped = history.Dropped();
    // The serials end at before + capacity + 25 and the ring holds its capacity, so the difference
    // has been dropped.
    EXPECT_EQ(dropped, before + extra) << "the oldest lines went";
    const std::vector<std::string> lines = history.Lines();
    EXPECT_NE(lines.back().find(") line " + std::to_string(total - 1)), std::string::npos);
    EXPECT_NE(lines.front().find(") line " + std::to_string(extra)), std::string::npos);

    m_pDlg->OnLogHistory();
    CLogHistoryDlg* pWindow = m_pDlg->LogHistoryWindow();
    ASSERT_TRUE(pWindow && pWindow->isVisible());
    EXPECT_EQ(Rows(*pWindow), lines);
    EXPECT_EQ(Note(*pWindow), CLogHistory::DroppedNote(dropped));

    pWindow->hide();
    for (int i = 0; i < 3 * extra; ++i)
        m_pDlg->LogMessage("later " + std::to_string(i));
    Pump(200);
    EXPECT_LE(ListOf(*pWindow)->model()->rowCount(), int(kLogHistoryLines));
    EXPECT_EQ(history.Count(), kLogHistoryLines);

    // pWindow is read again below, so this call has to show the same window and not make a second
    // one.
    m_pDlg->OnLogHistory();
    const std::vector<std::string> rows = Rows(*pWindow);
    ASSERT_EQ(rows.size(), kLogHistoryLines);
    EXPECT_NE(rows.back().find(") later " + std::to_string(3 * extra - 1)), std::string::npos);
    EXPECT_EQ(rows, history.Lines());
    // The ring was already full, so each of the 3 * 25 = 75 later lines pushed out one more.
    EXPECT_EQ(Note(*pWindow), CLogHistory::DroppedNote(dropped + 3 * extra));
}
