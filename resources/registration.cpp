/*
 * Holds the registry scripts for the add-on's classes, its toolbar button and its browser helper
 * object. They are written in the registrar script syntax, where NoRemove keeps a key when
 * unregistering and ForceRemove deletes a key with its subkeys before writing it again. The
 * preprocessor joins string literals at compile time, so the shared class block and the button
 * block are written once and only the language-specific values differ. The public functions return
 * these static arrays, or a struct of the same literals, so nothing is built at run time.
 */
#include "resources/registration.h"

namespace ss {
namespace {

// The toolbar button's texts; the browser extension of `browse` shows them
// too (ButtonTexts).
#define SS_BUTTON_TEXT "Scrollsnap"
// The ampersand marks the next letter as the menu item's access key; the two languages use
// different letters.
#define SS_MENU_TEXT_EN "Capture with Scrollsnap(&T)"
#define SS_TOOLTIP_EN "Capture with Scrollsnap"
#define SS_MENU_TEXT_JA "Scrollsnapでキャプチャする(&W)"
#define SS_TOOLTIP_JA "Scrollsnapでキャプチャする"

// Opens the HKCR root and leaves it open, so each language variant can add its own keys before
// closing it with "}". %MODULE% stays a placeholder in these strings, and whatever runs the script
// must supply its value.
#define SS_EXTENSION_CLASSES                                                        \
  "HKCR\n"                                                                          \
  "{\n"                                                                             \
  "\tQuillmere.Extension.1 = s 'Extension Class'\n"                                 \
  "\t{\n"                                                                           \
  "\t\tCLSID = s '{8B442068-E8C2-41CE-A67B-40445563D39E}'\n"                        \
  "\t}\n"                                                                           \
  "\tQuillmere.Extension = s 'Extension Class'\n"                                   \
  "\t{\n"                                                                           \
  "\t\tCLSID = s '{8B442068-E8C2-41CE-A67B-40445563D39E}'\n"                        \
  "\t\tCurVer = s 'Quillmere.Extension.1'\n"                                        \
  "\t}\n"                                                                           \
  "\tNoRemove CLSID\n"                                                              \
  "\t{\n"                                                                           \
  "\t\tForceRemove {8B442068-E8C2-41CE-A67B-40445563D39E} = s 'Extension Class'\n"  \
  "\t\t{\n"                                                                         \
  "\t\t\tProgID = s 'Quillmere.Extension.1'\n"                                      \
  "\t\t\tVersionIndependentProgID = s 'Quillmere.Extension'\n"                      \
  "\t\t\tForceRemove 'Programmable'\n"                                              \
  "\t\t\tInprocServer32 = s '%MODULE%'\n"                                           \
  "\t\t\t{\n"                                                                       \
  "\t\t\t\tval ThreadingModel = s 'Apartment'\n"                                    \
  "\t\t\t}\n"                                                                       \
  "\t\t\t'TypeLib' = s '{4FF7AD26-38FC-454D-BA3C-437EC1EE5219}'\n"                  \
  "\t\t}\n"                                                                         \
  "\t}\n"

// Leaves the button's own key open so the language's MenuText and ToolTip values land inside it.
// SS_BUTTON_END must follow to close the six braces opened here: HKLM, Software, Microsoft,
// Internet Explorer, Extensions and the button key. The number after the comma in HotIcon and Icon
// selects an icon within the module.
#define SS_BUTTON_BEGIN                                                             \
  "HKLM\n"                                                                          \
  "{\n"                                                                             \
  "\tNoRemove Software\n"                                                           \
  "\t{\n"                                                                           \
  "\t\tNoRemove Microsoft\n"                                                        \
  "\t\t{\n"                                                                         \
  "\t\t\tNoRemove 'Internet Explorer'\n"                                            \
  "\t\t\t{\n"                                                                       \
  "\t\t\t\tNoRemove Extensions\n"                                                   \
  "\t\t\t\t{\n"                                                                     \
  "\t\t\t\t\tForceRemove {F31A55FD-BA63-4206-AD68-391B1242AEF6} = s 'Scrollsnap Extension'\n" \
  "\t\t\t\t\t{\n"                                                                   \
  "\t\t\t\t\t\tval ButtonText = s '" SS_BUTTON_TEXT "'\n"                                   \
  "\t\t\t\t\t\tval CLSID = s '{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}'\n"            \
  "\t\t\t\t\t\tval ClsidExtension = s '{8B442068-E8C2-41CE-A67B-40445563D39E}'\n"   \
  "\t\t\t\t\t\tval 'Default Visible' = s 'Yes'\n"                                   \
  "\t\t\t\t\t\tval HotIcon = s '%MODULE%,202'\n"                                    \
  "\t\t\t\t\t\tval Icon = s '%MODULE%,203'\n"

#define SS_BUTTON_END \
  "\t\t\t\t\t}\n"     \
  "\t\t\t\t}\n"       \
  "\t\t\t}\n"         \
  "\t\t}\n"           \
  "\t}\n"             \
  "}\n"

const char kExtensionEnglish[] =
    SS_EXTENSION_CLASSES
    "}\n" SS_BUTTON_BEGIN
    "\t\t\t\t\t\tval MenuText = s '" SS_MENU_TEXT_EN "'\n"
    "\t\t\t\t\t\tval ToolTip = s '" SS_TOOLTIP_EN "'\n" SS_BUTTON_END;

// Besides the shared classes, registers the .ssb extension under HKCR, pointing it at
// Quillmere.Setting, whose DefaultIcon reuses module icon 202; the English script registers no
// such extension.
const char kExtensionJapanese[] =
    SS_EXTENSION_CLASSES
    "\tForceRemove .ssb = s 'Quillmere.Setting'\n"
    "\tForceRemove Quillmere.Setting = s 'Scrollsnap setting backup file'\n"
    "\t{\n"
    "\t\tval BrowserFlags = d 8\n"
    "\t\tval EditFlags = d 0\n"
    "\t\tDefaultIcon = s '%MODULE%,202'\n"
    "\t\tshell\n"
    "\t}\n"
    "}\n" SS_BUTTON_BEGIN
    "\t\t\t\t\t\tval MenuText = s '" SS_MENU_TEXT_JA "'\n"
    "\t\t\t\t\t\tval ToolTip = s '" SS_TOOLTIP_JA "'\n" SS_BUTTON_END;

// Has no language variants. Only the helper's own key under the list of helper objects is
// ForceRemove, while every parent is NoRemove, so unregistering deletes just this entry and leaves
// the shared keys in place.
const char kBrowserHelper[] =
    "HKCR\n"
    "{\n"
    "\tQuillmere.BrowserHelperObject.1 = s 'BrowserHelperObject Class'\n"
    "\t{\n"
    "\t\tCLSID = s '{8AFF40B9-D7FC-4DE8-B85A-E9183C8AF817}'\n"
    "\t}\n"
    "\tQuillmere.BrowserHelperObject = s 'BrowserHelperObject Class'\n"
    "\t{\n"
    "\t\tCLSID = s '{8AFF40B9-D7FC-4DE8-B85A-E9183C8AF817}'\n"
    "\t\tCurVer = s 'Quillmere.BrowserHelperObject.1'\n"
    "\t}\n"
    "\tNoRemove CLSID\n"
    "\t{\n"
    "\t\tForceRemove {8AFF40B9-D7FC-4DE8-B85A-E9183C8AF817} = s 'BrowserHelperObject Class'\n"
    "\t\t{\n"
    "\t\t\tProgID = s 'Quillmere.BrowserHelperObject.1'\n"
    "\t\t\tVersionIndependentProgID = s 'Quillmere.BrowserHelperObject'\n"
    "\t\t\tForceRemove 'Programmable'\n"
    "\t\t\tInprocServer32 = s '%MODULE%'\n"
    "\t\t\t{\n"
    "\t\t\t\tval ThreadingModel = s 'Apartment'\n"
    "\t\t\t}\n"
    "\t\t\t'TypeLib' = s '{4FF7AD26-38FC-454D-BA3C-437EC1EE5219}'\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "HKLM\n"
    "{\n"
    "\tNoRemove SOFTWARE\n"
    "\t{\n"
    "\t\tNoRemove Microsoft\n"
    "\t\t{\n"
    "\t\t\tNoRemove Windows\n"
    "\t\t\t{\n"
    "\t\t\t\tNoRemove CurrentVersion\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tNoRemove Explorer\n"
    "\t\t\t\t\t{\n"
    "\t\t\t\t\t\tNoRemove 'Browser Helper Objects'\n"
    "\t\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\tForceRemove '{8AFF40B9-D7FC-4DE8-B85A-E9183C8AF817}'\n"
    "\t\t\t\t\t\t}\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

}  // namespace

// Any language other than Japanese gets the English script.
const char* ExtensionRegistrationScript(Language lang) {
  return lang == Language::Japanese ? kExtensionJapanese : kExtensionEnglish;
}

const char* BrowserHelperRegistrationScript() { return kBrowserHelper; }

// Returns the same literals the scripts write, in the order button text, tooltip, menu text. The
// texts given to the browse extension therefore match those in ExtensionRegistrationScript for the
// same language.
ButtonTexts ButtonRegistrationTexts(Language lang) {
  if (lang == Language::Japanese) return {SS_BUTTON_TEXT, SS_TOOLTIP_JA, SS_MENU_TEXT_JA};
  return {SS_BUTTON_TEXT, SS_TOOLTIP_EN, SS_MENU_TEXT_EN};
}

}  // namespace ss
