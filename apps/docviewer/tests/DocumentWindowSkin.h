// The document window's test skin: the title bar with the toolbar's named
// buttons, the toast, the open-with popup's dialog and title icons of
// distinct colours (red unknown, blue word, green pdf) told apart on the
// surface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/imaging/ImageCodecs.h"
#include "ui/testing/TestSkin.h"

namespace pagrin::testing {

// A PNG of one colour.
inline std::string SolidPng(int size, uint8_t r, uint8_t g, uint8_t b) {
  platform::imaging::RgbImage image;
  image.width = size;
  image.height = size;
  for (int i = 0; i < size * size; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  std::vector<unsigned char> png;
  platform::imaging::encodePng(image, png);
  return std::string(png.begin(), png.end());
}

// Adds the files (not installed yet); "" or what xmllint refused.
inline std::string AddDocumentWindowSkin(UiLib::testing::TestSkin& skin) {
  const std::pair<const char*, const char*> files[] = {
      {"webview/CefWebViewWnd.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="800,600" caption="0,0,0,25" sizebox="4,4,4,4">
 <VerticalLayout bkcolor="#FFFFFFFF">
  <HorizontalLayout name="titleLayout" height="25">
   <Button name="btn_App_Icon" width="25"/><Label name="type_title" width="200"/>
   <HorizontalLayout name="btnLayout">
    <Button name="btn_refresh" width="20"/><Button name="btn_farward" width="20"/><Button name="btn_fav" width="20"/>
    <Control name="btn_divide1" width="1"/><Button name="topMenubtn" width="20"/>
   </HorizontalLayout>
   <HorizontalLayout name="system_layout" width="80">
    <Button name="minbtn" width="20"/><Button name="maxbtn" width="20"/>
    <Button name="restorebtn" width="20" visible="false"/><Button name="closebtn" width="20"/>
   </HorizontalLayout>
  </HorizontalLayout>
  <HorizontalLayout name="browserLayout"/>
 </VerticalLayout>
</Window>)"},
      {"toast/RectToastWnd.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="84,84"><VerticalLayout bkcolor="#CC000000">
  <HorizontalLayout name="iconLayout" height="40"><Control name="icon"/></HorizontalLayout>
  <HorizontalLayout name="loadingLayout" height="20"/>
  <Label name="content" textcolor="#FFFFFFFF"/>
</VerticalLayout></Window>)"},
      // The open-with popup: the common dialog's markup of its kind, its one
      // button filling it, and the text fragment.
      {"Dialog/AlertConfirmExtDialog.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="240,10"><VerticalLayout name="dialog_root_layout" bkcolor="#FFFFFFFF">
  <FragmentStack name="dialog_content" height="0"/>
  <Button name="primary_button"/>
</VerticalLayout></Window>)"},
      {"Dialog/PlenkoDialogText.xml", R"(<?xml version="1.0" encoding="utf-8"?><Label name="dialog_text"/>)"},
  };
  for (const auto& [path, xml] : files)
    if (std::string complaint = skin.addXml(path, xml); !complaint.empty()) return complaint;
  skin.add("webView/buttons/fileicon_unknown.png", SolidPng(25, 255, 0, 0));
  skin.add("webView/buttons/fileicon_word.png", SolidPng(25, 0, 0, 255));
  skin.add("webView/buttons/fileicon_pdf.png", SolidPng(25, 0, 255, 0));
  return "";
}

}  // namespace pagrin::testing
