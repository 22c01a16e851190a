/*
 * Checks that KeyFilterAdapter::install fits a typing filter to a line edit, an editable combo box
 * and a table's cell editor, and that it throws eUtils for other widgets. Keys are typed through
 * QTest or sent as QKeyEvents, and then the field's text is compared. The last test finds the
 * adapter that install leaves as a child of the edit and calls filterKey on it directly.
 */
#include "TabsFixture.h"

#include "app/KeyFilter.h"
#include "common/KestrelError.h"
#include "ui/CalibrationDialog.h"
#include "ui/KeyFilterAdapter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace {

// One row of the typed-key table: the characters clicked one at a time and the text the field must
// hold afterwards.
struct TypedCase {
    const char* keys;
    const char* result;
};

// The offset field's options with German number settings.
TEST(KeyFilterAdapter, LineEditAndEditableComboFilterTypedKeys)
{
    LocaleScope german(QLocale::German, QLocale::Germany);
    const TypedCase cases[] = {
        {"1.5", "1,5"},
        {"-1,5", "-1,5"},
        {"1-", "1"},
        {"1,2,3", "1,23"},
        {"a1b", "1"},
    };
    // Each case gets fresh widgets, so no text carries over from the case before. For example,
    // "1,2,3" keeps only its first comma and gives "1,23", and the minus in "1-" is dropped
    // because it is not the first character.
    for (const TypedCase& tc : cases) {
        QLineEdit edit;
        KeyFilterAdapter::install(&edit, KeyFilterOption::Minus | KeyFilterOption::Decimal);
        QTest::keyClicks(&edit, QLatin1String(tc.keys));
        EXPECT_EQ(edit.text(), QLatin1String(tc.result)) << tc.keys;

        QComboBox combo;
        combo.setEditable(true);
        KeyFilterAdapter::install(&combo, KeyFilterOption::Minus | KeyFilterOption::Decimal);
        QTest::keyClicks(combo.lineEdit(), QLatin1String(tc.keys));
        EXPECT_EQ(combo.currentText(), QLatin1String(tc.result)) << "combo " << tc.keys;
    }
}

TEST(KeyFilterAdapter, GridCellEditorGetsTheFilter)
{
    QTableWidget grid(1, 1);
    KeyFilterAdapter::install(&grid, 0x0068, {}, 2); // hex, upper case, two characters
    grid.show();
    grid.setCurrentCell(0, 0);
    // A QTableWidget built with only a row and column count has no items yet. The comma expression
    // therefore creates an item and yields it for editItem, which opens the editor that findChild
    // finds next.
    grid.editItem(grid.item(0, 0) ? grid.item(0, 0) : (grid.setItem(0, 0, new QTableWidgetItem), grid.item(0, 0)));
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Under the two-character upper-case hex filter, "a" becomes "A" and "g" is refused as not
    // hex. Then "b" becomes "B", and "7" is refused because two characters are already there.
    QTest::keyClicks(editor, QStringLiteral("agb7"));
    EXPECT_EQ(editor->text(), QStringLiteral("AB"));
}

TEST(KeyFilterAdapter, OtherControlsAreRefused)
{
    QLabel label;
    QComboBox list; // not editable
    // Both widgets must throw; reaching ADD_FAILURE means install accepted one of them.
    for (QWidget* w : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&list)}) {
        try {
            KeyFilterAdapter::install(w, KeyFilterOption::Digits);
            ADD_FAILURE() << "accepted " << w->metaObject()->className();
        } catch (const eUtils& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Der Sender ist nicht mit der Funktion kompatibel!"));
        }
    }
}

} // namespace

namespace {

// Tab and Delete are no typed characters: whatever text the platform gives them, a
// filtered field neither swallows the focus move nor refuses to delete.
TEST(KeyFilterAdapter, TabAndDeleteAreNotFiltered)
{
    QLineEdit edit(QStringLiteral("12"));
    KeyFilterAdapter::install(&edit, KeyFilterOption::Minus | KeyFilterOption::Decimal);
    ScriptedPrompt prompt;
    TCalibrationForm form(prompt);
    auto* reference = form.findChild<QLineEdit*>(QStringLiteral("edReferenzValue"));
    ASSERT_NE(reference, nullptr);
    reference->setText(QStringLiteral("12"));

    for (QLineEdit* e : {&edit, reference}) {
        e->setCursorPosition(0);
        // With the cursor at 0, Delete removes the "1" and leaves "2", both in the plain edit and
        // in the calibration form's reference edit.
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
        QCoreApplication::sendEvent(e, &del);
        EXPECT_EQ(e->text(), QStringLiteral("2"));
    }
    const KeyFilterAdapter* adapter = edit.findChild<KeyFilterAdapter*>();
    ASSERT_NE(adapter, nullptr);
    for (auto [key, text] : {std::pair{Qt::Key_Tab, "\t"}, std::pair{Qt::Key_Backtab, "\t"}}) {
        QKeyEvent tab(QEvent::KeyPress, key, Qt::NoModifier, QLatin1String(text));
        EXPECT_FALSE(adapter->filterKey(&edit, &tab));
    }
}

} // namespace
