/*
 * Builds three table-driven dialogs for URL correction: the rule list (174), the rule editor (209)
 * and the manual correction dialog (210). The list dialog edits the record's URLCorrect group in
 * place: its two check boxes are tied to record fields by their table rows, and Add, Edit and
 * Delete change the rules vector and the list rows at the same index, so row i shows rules[i].
 * Rules are typed in UrlRuleEditor, reached through EditUrlRule, which hands a rule back only on
 * an accepted OK. reject restores the group from a snapshot taken when the list dialog opened.
 */
#include "ui/url_correction_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

#include "platform/codepage/codepage.h"
#include "regex/regex.h"
#include "resources/strings.h"
#include "settings/url_correction.h"
#include "ui/sub_dialogs.h"

namespace ss::ui {
namespace {

using K = ControlKind;

// The list and the three rule buttons are the controls whose enabling follows kUseRulesId.
constexpr int kListId = 267, kAddId = 264, kDeleteId = 265, kEditId = 266, kUseRulesId = 261, kByHandId = 255;
// A panel made for the table; the rows naming it place Add, Edit and Delete in its grid, rows 0 to
// 2, beside the list.
constexpr int kButtonPanel = 5100;

// The list takes row 1, column 0, stretched both ways; the button panel sits in column 1 beside
// it, and OK and Cancel go to the shared button row with OK as the default.
const ControlRow kUrlCorrectionControls[] = {
    {kUseRulesId, K::Check, 0, 0, 0, 2, 1, "URLCorrect/CorrectWithRules"},
    {kListId, K::List, 0, 1, 0, 1, 1, nullptr, nullptr, kWide | kTall},
    {kButtonPanel, K::Panel, 0, 1, 1},
    {kAddId, K::Button, kButtonPanel, 0, 0},
    {kEditId, K::Button, kButtonPanel, 1, 0},
    {kDeleteId, K::Button, kButtonPanel, 2, 0},
    {kByHandId, K::Check, 0, 2, 0, 2, 1, "URLCorrect/OpenURLCorrectDialog"},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

constexpr int kPatternId = 256, kReplaceId = 257, kRegexpId = 258;

const ControlRow kRuleEditorControls[] = {
    {5001, K::Label, 0, 0, 0},
    {kPatternId, K::Edit, 0, 0, 1, 1, 1, nullptr, nullptr, kWide},
    {5002, K::Label, 0, 1, 0},
    {kReplaceId, K::Edit, 0, 1, 1, 1, 1, nullptr, nullptr, kWide},
    {kRegexpId, K::Check, 0, 2, 1},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

constexpr int kUrlId = 234, kTitleId = 235;

const ControlRow kCorrectUrlControls[] = {
    {5001, K::Label, 0, 0, 0},
    {kUrlId, K::Edit, 0, 0, 1, 1, 1, nullptr, nullptr, kWide},
    {5002, K::Label, 0, 1, 0},
    {kTitleId, K::Edit, 0, 1, 1, 1, 1, nullptr, nullptr, kWide},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

// These numbers are the dialog ids the tests read through DialogId and script.seen.
const DialogTable kUrlCorrectionTable{174, kUrlCorrectionControls};
const DialogTable kRuleEditorTable{209, kRuleEditorControls};
const DialogTable kCorrectUrlTable{210, kCorrectUrlControls};

// A text field's contents as the record keeps them: process code page, at
// most `maxBytes`, never half a character.
std::string FieldText(const TableDialog& d, int id, std::size_t maxBytes) {
  // A missing control yields an empty string. Example with maxBytes 1023: 1022 'a' followed by a
  // two-byte character is 1024 bytes; a cut at 1023 would split that character, so it is dropped
  // and 1022 bytes remain.
  auto* e = d.ControlAs<QLineEdit>(id);
  return e ? CutAtCharBoundary(ToAnsi(e->text()), maxBytes) : std::string();
}

// Room for about this many average characters in a field.
int FieldWidth(const QWidget* w, int chars) { return w->fontMetrics().averageCharWidth() * chars; }

}  // namespace

const DialogTable& UrlCorrectionTable() { return kUrlCorrectionTable; }
const DialogTable& UrlRuleEditorTable() { return kRuleEditorTable; }
const DialogTable& CorrectUrlTable() { return kCorrectUrlTable; }

// ------------------------------------------------------------ the rule list

UrlCorrectionDialog::UrlCorrectionDialog(Settings& record, QWidget* parent)
    : TableDialog(kUrlCorrectionTable, &record, parent),
      openedValues_(static_cast<const URLCorrectValues&>(record.URLCorrect)),
      openedRules_(record.URLCorrect.rules) {
  // openedValues_ and openedRules_ are copied before any control is filled, so reject can return
  // the group to exactly what it held when the dialog opened.
  QTreeWidget* list = List();
  list->setColumnCount(2);
  list->setHeaderLabels({ModuleText(kStrRuleSearchColumn), ModuleText(kStrRuleReplaceColumn)});
  // Each column half of the list's width.
  list->header()->setSectionResizeMode(QHeaderView::Stretch);
  // A fixed column order keeps column 0 the pattern and column 1 the replacement, as ShowRow
  // writes them.
  list->header()->setSectionsMovable(false);
  // A click picks the whole rule rather than one cell.
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // At least 60 average characters wide and ten text lines high.
  list->setMinimumSize(FieldWidth(list, 60), list->fontMetrics().height() * 10);
  // The buttons stay together at the top, beside the list.
  if (auto* buttons = qobject_cast<QGridLayout*>(Control(kButtonPanel)->layout())) buttons->setRowStretch(3, 1);
  // A double click on a row edits it.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { Press(kEditId); });
  // FillList then builds one row per rule, in the order of the rules.
  FillFromRecord();
  FillList();
  CenterOnOwner(this);
}

QTreeWidget* UrlCorrectionDialog::List() const { return ControlAs<QTreeWidget>(kListId); }

// Scans every selected item because selectedItems follows selection order, not row order: rows 2
// and 1 selected give 1. Returns -1 when nothing is selected, which Edit and Delete turn into an
// error box.
int UrlCorrectionDialog::FirstSelectedRow() const {
  int first = -1;
  const QTreeWidget* list = List();
  for (QTreeWidgetItem* item : list->selectedItems()) {
    const int row = list->indexOfTopLevelItem(item);
    if (row >= 0 && (first < 0 || row < first)) first = row;
  }
  return first;
}

void UrlCorrectionDialog::ShowRow(int row) {
  // row must be a valid index into the rules; an item already at that row is reused, otherwise one
  // is appended, which lands at row only when row equals the item count, as FillList and AddRule
  // arrange.
  const UrlCorrectionRule& rule = Record()->URLCorrect.rules[static_cast<std::size_t>(row)];
  QTreeWidgetItem* item = List()->topLevelItem(row);
  if (!item) item = new QTreeWidgetItem(List());
  // Only the shown text is cut to kMaxRuleText; the rule in the record keeps its full text.
  item->setText(0, FromAnsi(CutAtCharBoundary(rule.pattern, kMaxRuleText)));
  item->setText(1, FromAnsi(CutAtCharBoundary(rule.replacement, kMaxRuleText)));
}

void UrlCorrectionDialog::FillList() {
  // Cleared first so a refill never leaves stale or doubled rows.
  List()->clear();
  const int rows = static_cast<int>(Record()->URLCorrect.rules.size());
  for (int row = 0; row < rows; ++row) ShowRow(row);
}

void UrlCorrectionDialog::ApplyEnablingRules() {
  // The list and the three buttons are usable only while CorrectWithRules is nonzero.
  EnableControls(*this, {kListId, kAddId, kEditId, kDeleteId}, Record()->URLCorrect.CorrectWithRules != 0);
}

int UrlCorrectionDialog::Box(std::uint32_t textId, std::uint32_t captionId, UINT type) {
  // Returns the id of the button pressed, which DeleteRule compares with IDYES.
  return MessageBoxA(Handle(), LoadModuleString(textId).c_str(), LoadModuleString(captionId).c_str(), type);
}

void UrlCorrectionDialog::AddRule() {
  UrlCorrectionRule rule;
  // A cancelled editor adds nothing and notes no change.
  if (!EditUrlRule(this, rule)) return;
  auto& rules = Record()->URLCorrect.rules;
  rules.push_back(rule);
  // The new rule is always last, so its row is size - 1 and ShowRow appends an item there.
  const int row = static_cast<int>(rules.size()) - 1;
  ShowRow(row);
  // Clearing first keeps an earlier choice from staying selected beside the new row.
  List()->clearSelection();
  List()->setCurrentItem(List()->topLevelItem(row));
  // NoteChange marks the dialog changed, which Changed later reports to ShowUrlCorrectionDialog.
  NoteChange(kAddId);
}

void UrlCorrectionDialog::EditRule() {
  const int row = FirstSelectedRow();
  if (row < 0) {
    Box(kStrRuleNotChosen, kStrRuleNotChosenCaption, MB_OK | MB_ICONERROR);
    return;
  }
  // The editor works on a copy; the record's rule is replaced only after an accepted OK, so Cancel
  // leaves both it and the row as they were.
  UrlCorrectionRule rule = Record()->URLCorrect.rules[static_cast<std::size_t>(row)];
  if (!EditUrlRule(this, rule)) return;
  Record()->URLCorrect.rules[static_cast<std::size_t>(row)] = rule;
  ShowRow(row);
  NoteChange(kEditId);
}

void UrlCorrectionDialog::DeleteRule() {
  const int row = FirstSelectedRow();
  if (row < 0) {
    Box(kStrRuleNotChosen, kStrRuleNotChosenCaption, MB_OK | MB_ICONERROR);
    return;
  }
  // Any answer but Yes keeps the rule.
  if (Box(kStrRuleDeleteQuestion, kStrRuleDeleteCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  auto& rules = Record()->URLCorrect.rules;
  // Rule and row are removed at the same index so the rows keep matching the rules;
  // takeTopLevelItem hands the item back unowned, hence the delete.
  rules.erase(rules.begin() + row);
  delete List()->takeTopLevelItem(row);
  NoteChange(kDeleteId);
}

void UrlCorrectionDialog::OnCommand(int id) {
  // Only Add, Edit and Delete are handled here; every other id, OK and Cancel among them, goes to
  // the base.
  switch (id) {
    case kAddId: AddRule(); return;
    case kEditId: EditRule(); return;
    case kDeleteId: DeleteRule(); return;
    default: TableDialog::OnCommand(id); return;
  }
}

void UrlCorrectionDialog::reject() {
  // Only this dialog's edits are dropped: what the group held when it opened
  // (the main dialog's unsaved values or a chosen preset's) stays.
  static_cast<URLCorrectValues&>(Record()->URLCorrect) = openedValues_;
  // The rules come back from their own snapshot, separate from the other values.
  Record()->URLCorrect.rules = openedRules_;
  // The base reject runs after the restore, so the dialog closes with the record already reverted;
  // Escape and a close request reach here too.
  TableDialog::reject();
}

bool ShowUrlCorrectionDialog(QWidget* owner, Settings& record) {
  UrlCorrectionDialog dialog(record, owner);
  // OK with nothing changed returns false, so the caller enables Apply only after a real edit.
  return dialog.exec() == QDialog::Accepted && dialog.Changed();
}

// -------------------------------------------------------------- rule editor

UrlRuleEditor::UrlRuleEditor(const UrlCorrectionRule& rule, QWidget* parent)
    : TableDialog(kRuleEditorTable, nullptr, parent), rule_(rule) {
  // rule_ starts as the given rule, so Rule() returns it unchanged until an OK passes the checks.
  auto* pattern = ControlAs<QLineEdit>(kPatternId);
  pattern->setMinimumWidth(FieldWidth(pattern, 48));
  pattern->setText(FromAnsi(rule.pattern));
  ControlAs<QLineEdit>(kReplaceId)->setText(FromAnsi(rule.replacement));
  ControlAs<QCheckBox>(kRegexpId)->setChecked(rule.isRegexp != 0);
  // The pattern is selected with the focus so typing replaces it.
  pattern->selectAll();
  pattern->setFocus();
  CenterOnOwner(this);
}

void UrlRuleEditor::OnCommand(int id) {
  // Cancel and other ids go to the base; only OK is checked.
  if (id != IDOK) {
    TableDialog::OnCommand(id);
    return;
  }
  auto* patternField = ControlAs<QLineEdit>(kPatternId);
  const bool regexp = ControlAs<QCheckBox>(kRegexpId)->isChecked();
  // The pattern is cut to kMaxRuleText before checking, so the regex compiled is exactly the text
  // that will be stored.
  const std::string pattern = FieldText(*this, kPatternId, kMaxRuleText);
  // An empty pattern is refused whether or not the rule is a regex.
  if (pattern.empty()) {
    MessageBoxA(Handle(), LoadModuleString(kStrRulePatternMissing).c_str(),
                LoadModuleString(kStrRuleErrorCaption).c_str(), MB_OK | MB_ICONERROR);
    patternField->setFocus(Qt::OtherFocusReason);
    // Returning without accept keeps the editor open for the pattern to be mended.
    return;
  }
  // Only regex rules are compiled; a plain pattern such as {abc is taken as typed.
  if (regexp) {
    Regex compiled;
    if (const RegexError e = CompileRegex(pattern, compiled); e != RegexError::kNone) {
      ShowRegexError(e, pattern);
      patternField->setFocus(Qt::OtherFocusReason);
      // Its text is selected so a retype replaces the broken pattern.
      patternField->selectAll();
      return;
    }
  }
  rule_.pattern = pattern;
  rule_.isRegexp = regexp ? 1 : 0;
  // The replacement is not checked, only cut to the same limit.
  rule_.replacement = FieldText(*this, kReplaceId, kMaxRuleText);
  accept();
}

bool EditUrlRule(QWidget* owner, UrlCorrectionRule& rule) {
  UrlRuleEditor editor(rule, owner);
  // rule is left untouched unless the editor was accepted.
  if (editor.exec() != QDialog::Accepted) return false;
  rule = editor.Rule();
  return true;
}

// ------------------------------------------------------- manual correction

CorrectUrlDialog::CorrectUrlDialog(const std::string& url, const std::string& title, QWidget* parent)
    : TableDialog(kCorrectUrlTable, nullptr, parent) {
  auto* urlField = ControlAs<QLineEdit>(kUrlId);
  urlField->setMinimumWidth(FieldWidth(urlField, 64));
  urlField->setText(FromAnsi(url));
  ControlAs<QLineEdit>(kTitleId)->setText(FromAnsi(title));
  // The title field shows the start of its text rather than its end.
  ControlAs<QLineEdit>(kTitleId)->setCursorPosition(0);
  // The address is selected with the focus so typing replaces what the rules produced.
  urlField->selectAll();
  urlField->setFocus();
  CenterOnOwner(this);
}

// The texts are converted back with no length cut here.
std::string CorrectUrlDialog::Url() const { return ToAnsi(ControlAs<QLineEdit>(kUrlId)->text()); }
std::string CorrectUrlDialog::Title() const { return ToAnsi(ControlAs<QLineEdit>(kTitleId)->text()); }

int ShowCorrectUrlDialog(QWidget* owner, std::string& url, std::string& title) {
  CorrectUrlDialog dialog(url, title, owner);
  // On Cancel url and title keep their values; they are overwritten only on OK.
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  url = dialog.Url();
  title = dialog.Title();
  return IDOK;
}

}  // namespace ss::ui
