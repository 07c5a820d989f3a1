#pragma once

#include "windowlinks/windowlinks.h"

class BrowserView;
class EmbeddedBrowser;

// The dashboard's log page, and the hidden browser through which the tray commands are sent.
class xbox_status : public Form, public StatusLink
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::xbox_status;

    xbox_status();

    void LoadIP();
    // StatusLink: the page goes to the hidden browser.
    void SendCommand(const QString &url) override;

    // Shows a fetched page as this window does: as a page when it lays out quickly, else its
    // text plainly, so that no page freezes the program while it is laid out.
    static void ShowPage(BrowserView &view, const QString &page);

    QString Octet1;
    QString Octet2;
    QString Octet3;
    QString Octet4;
    QString XboxIP;

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    void WebBrowser_PageHeld();

    // Controls, named by their object names.
    EmbeddedBrowser *WebBrowser; // fetches the log page, which WebBrowserView shows
    BrowserView *WebBrowserView;
    EmbeddedBrowser *XboxControl; // never seen
};
