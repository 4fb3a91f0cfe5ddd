// The URL correction dialogs: the rule list "URL Correction" (174), the rule
// editor "URL Correction Rule" (209) and the manual correction "Correct URL
// And HTML Title" (210).
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"
#include "ui/table_dialog.h"

class QTreeWidget;

namespace ss::ui {

const DialogTable& UrlCorrectionTable();
const DialogTable& UrlRuleEditorTable();
const DialogTable& CorrectUrlTable();

// The longest pattern or replacement the editor takes (bytes of the process
// code page, cut at a character boundary), and the longest text a list row
// shows.
inline constexpr std::size_t kMaxRuleText = 1023;

// "URL Correction" (174): edits the URLCorrect group of the live record. The
// check boxes and every rule added, edited or deleted go into the record at
// once; Cancel (and closing the window) puts back the values the group had
// when the dialog opened.
class UrlCorrectionDialog : public TableDialog {
  Q_OBJECT

 public:
  UrlCorrectionDialog(Settings& record, QWidget* parent);

  void OnCommand(int id) override;
  void reject() override;

  QTreeWidget* List() const;
  // The row Edit and Delete act on: the first selected one, -1 when none is.
  int FirstSelectedRow() const;

 protected:
  void ApplyEnablingRules() override;

 private:
  void FillList();
  void ShowRow(int row);
  void AddRule();
  void EditRule();
  void DeleteRule();
  int Box(std::uint32_t textId, std::uint32_t captionId, UINT type);

  URLCorrectValues openedValues_;
  std::vector<UrlCorrectionRule> openedRules_;
};

// "URL Correction Rule" (209) over a copy of a rule. OK is refused (the
// editor stays open) for an empty pattern and for a regular expression that
// does not compile.
class UrlRuleEditor : public TableDialog {
  Q_OBJECT

 public:
  UrlRuleEditor(const UrlCorrectionRule& rule, QWidget* parent);
  void OnCommand(int id) override;
  // The rule as taken by OK.
  const UrlCorrectionRule& Rule() const { return rule_; }

 private:
  UrlCorrectionRule rule_;
};

// Opens the rule editor over `rule`; true on OK with the edited rule in it.
bool EditUrlRule(QWidget* owner, UrlCorrectionRule& rule);

// "Correct URL And HTML Title" (210): the address (all of it selected, with
// the focus) and the title, edited by hand.
class CorrectUrlDialog : public TableDialog {
  Q_OBJECT

 public:
  CorrectUrlDialog(const std::string& url, const std::string& title, QWidget* parent);
  std::string Url() const;
  std::string Title() const;
};

// IDOK with the edited texts in `url` and `title` (process code page, cut by
// the caller), or IDCANCEL with both unchanged.
int ShowCorrectUrlDialog(QWidget* owner, std::string& url, std::string& title);

}  // namespace ss::ui
