/*
 * Shows the log page fetched from the configured address and passes command URLs to a second
 * browser. On load the address is read from the settings and the page requested; when the fetching
 * browser signals that it holds the page, its HTML goes to the separate view.
 */
#include "xbox_status.h"

#include "settings/settingsfile.h"
#include "web/embeddedbrowser.h"
#include "web/htmlpage.h"
#include "windowing/browserview.h"
#include "windowing/formtimer.h"
#include "windowing/picturebox.h"
#include "windowing/settingsnotices.h"

xbox_status::xbox_status()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: Tavisk Log"));
    setFixedDialogBorder();
    // In twips, 1440 to the inch: at 96 dpi this is 441 by 241 pixels. The view below has the same
    // size and so fills the window.
    setClientSizeTwips(6615, 3615);
    setCentredOnShow(true);

    WebBrowser = new EmbeddedBrowser(this);
    connect(WebBrowser, &EmbeddedBrowser::pageHeld, this, &xbox_status::WebBrowser_PageHeld);
    WebBrowserView = new BrowserView(this);
    setTwipsGeometry(WebBrowserView, 0, 0, 6615, 3615);
    WebBrowserView->setAccessibleName(QStringLiteral("Tavisk Log"));
    // Lies below the client area: never seen, it only sends the tray commands.
    XboxControl = new EmbeddedBrowser(this);
    nameControls({
        {WebBrowser, "WebBrowser"},
        {WebBrowserView, "WebBrowserView"},
        {XboxControl, "XboxControl"},
    });
}

void xbox_status::LoadIP()
{
    const SettingsFile settings;
    readOctets(settings, Octet1, Octet2, Octet3, Octet4);
    XboxIP = dottedAddress(Octet1, Octet2, Octet3, Octet4);
    showSettingsNotices();
}

void xbox_status::Form_Load()
{
    LoadIP();
    // Needs XboxIP, so LoadIP() has to run first.
    WebBrowser->Navigate(QStringLiteral("http://") + XboxIP + QStringLiteral("/log.html"));
}

void xbox_status::Form_Unload()
{
    // The remote window may not be loaded, in which case there is nobody to tell. If it stands at
    // its rolled-up height, closing this window also starts its roll.
    if (RemoteLink *remote = loadedRemote()) {
        remote->ChildClosed();
        if (remote->HeightTwips() == RemoteLink::kRolledUpHeight)
            remote->StartRoll();
    }
}

void xbox_status::SendCommand(const QString &url)
{
    XboxControl->Navigate(url);
}

void xbox_status::WebBrowser_PageHeld()
{
    // Runs on the browser's signal, not straight after Navigate(), since html() is read only once
    // the page is held.
    ShowPage(*WebBrowserView, WebBrowser->html());
}

void xbox_status::ShowPage(BrowserView &view, const QString &page)
{
    // The text first: the view builds a page as a document before it checks the tables Qt made.
    if (!html::rendersQuickly(page)
        || !view.showPage(page, {html::kRenderTableDepth, html::kRenderCells}))
        view.showPlainText(html::plainText(page, BrowserView::kPlainChars));
}
