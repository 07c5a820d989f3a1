#pragma once

#include "windowing/flag16.h"
#include "windowing/picturebox.h"
#include "windowlinks/windowlinks.h"

#include <functional>
#include <span>

class EmbeddedBrowser;
namespace modPing {
struct EchoReply;
}
class FormTimer;

// What the connection check needs of the echo probe; tests hand in their own.
struct EchoApi {
    std::function<bool()> StartSockets;
    std::function<bool()> StopSockets; // false when it failed
    std::function<qint32(const QString &address, const QString &payload, modPing::EchoReply &reply)>
        SendEcho;
    // Non-empty when the last echo could not be sent because this user may open no ICMP socket.
    std::function<QString()> PermissionProblem;

    static EchoApi system();
};

// The remote: a narrow borderless strip at the top right of the screen that stays above other
// windows and rolls down to show its buttons. It owns the state of the whole remote; other
// windows reach it only as a RemoteLink.
class tavisk_remote : public Form, public RemoteLink
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::tavisk_remote;

    static inline const QString kStatusTitle = QStringLiteral("Tavisk dashboard - Status");

    tavisk_remote();
    ~tavisk_remote() override;

    // Seams for tests: the echo probe and the topmost call of the platform.
    static void setEchoForTesting(EchoApi api);
    static void setTopmostForTesting(std::function<void(QWidget *)> topmost);

    // Decodes the pictures of the remote and of its stored skin before the window is built,
    // while another window waits for the user; building it then decodes none.
    static void DecodePicturesAhead();

    // RemoteLink.
    void ChildClosed() override;
    void StartRoll() override;
    int HeightTwips() const override { return Form::HeightTwips(); }
    void ApplySkin() override;

    void LoadIP();
    void LoadSkin();
    // Gives the holders of a skin their pictures, once; any other number does nothing.
    void DecodeSkin(qint16 skin);
    // For a second start of the program: the remote shown, above the others, active and rolled
    // down.
    void BringForward();
    void HighlightButton(PictureBox *hovered);

    // The window's own background picture (the skin's), over its grey background colour.
    const PicturePtr &picture() const { return m_picture; }
    void setPicture(PicturePtr picture);

    // Handlers, public so that tests drive them as a user or a timer would.
    void BtnClose_Click();
    void BtnDown_Click();
    void LblConnect_Click();
    void LblOpenTray_Click();
    void LblCloseTray_Click();
    void LblReboot_Click();
    void LblPower_Click();
    void LblViewLog_Click();
    void LblStartFTP_Click();
    void LblSkin_Click();
    void TmrTestIP_Timer();
    void TmrWait4Connection_Timer();
    void TmrExpand_Timer();
    void TmrOnTop_Timer();
    void TmrRefeshSkin_Timer();
    void Form_MouseMove();

    // The open-child flag, read from FtpOn's caption as text: "Yes" opens it, and only "No"
    // closes it (the program sets no other caption).
    bool childOpen() const { return FtpOn->text() == QLatin1String("Yes"); }
    bool noChildOpen() const { return FtpOn->text() == QLatin1String("No"); }

    bool keepOnTop() const { return fromFlag16(KeepOnTop); }
    void setKeepOnTop(bool keep) { KeepOnTop = toFlag16(keep); }
    bool awaitingStatus() const { return fromFlag16(AwaitingStatus); }
    void setAwaitingStatus(bool awaiting) { AwaitingStatus = toFlag16(awaiting); }

    // State, in its declared order. Booleans are 16-bit, true = -1.
    qint16 ExpandState = 0;
    qint16 KeepOnTop = 0;
    QString XboxIP;
    QString CommandURL;
    qint16 AwaitingStatus = 0;
    QString PingText;
    QString PingReply;
    QString Octet1;
    QString Octet2;
    QString Octet3;
    QString Octet4;
    qint16 SkinIndex = 0;

protected:
    void Form_Load() override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Controls and timers, named by their object names.
    Label *v;
    PictureBox *BtnDown;
    PictureBox *BtnClose;
    PictureBox *PicConnect;
    Label *LblConnect;
    Label *LblConnectionStatus;
    PictureBox *PicOpenTray;
    Label *LblOpenTray;
    PictureBox *PicCloseTray;
    Label *LblCloseTray;
    PictureBox *PicReboot;
    Label *LblReboot;
    PictureBox *PicShutdown;
    Label *LblPower;
    PictureBox *PicViewLog;
    Label *LblViewLog;
    PictureBox *PicStartFTP;
    Label *LblStartFTP;
    PictureBox *PicSkin;
    Label *LblSkin;
    EmbeddedBrowser *XboxControl;
    Label *IP_Status;
    Label *FtpOn;

    // Hidden holders of the two skins' pictures, and the six that point at the skin in force.
    PictureBox *PicAquaMain;
    PictureBox *PicWoodMain;
    PictureBox *PicAquaButtonOn;
    PictureBox *PicWoodButtonOn;
    PictureBox *PicAquaButtonOff;
    PictureBox *PicWoodButtonOff;
    PictureBox *PicAquaConnectOn;
    PictureBox *PicWoodConnectOn;
    PictureBox *PicAquaConnectOff;
    PictureBox *PicWoodConnectOff;
    PictureBox *PicAquaMiniButtonOn;
    PictureBox *PicWoodMiniButtonOn;
    PictureBox *PicAquaMiniButtonOff;
    PictureBox *PicWoodMiniButtonOff;
    PictureBox *PicButtonOn;
    PictureBox *PicButtonOff;
    PictureBox *PicConnectOn;
    PictureBox *PicConnectOff;
    PictureBox *PicMiniButtonOn;
    PictureBox *PicMiniButtonOff;
    // Hidden holders of the arrow pictures: rolled up, rolled down.
    PictureBox *BtnDown1;
    PictureBox *BtnDown2;

    FormTimer *TmrTestIP;
    FormTimer *TmrWait4Connection;
    FormTimer *TmrExpand;
    FormTimer *TmrOnTop;
    FormTimer *TmrRefeshSkin;

    // A child window opens: it takes the top, and the remote's FTP flag says one is open.
    void ChildOpened();

    // The constructor's parts: the controls top to bottom, the pictures, the timers, and last
    // each control's object name.
    void placeTitleBar();
    void placeButtons();
    void connectHighlighting();
    void placeStatusLines();
    void makeKeyboardOrder();
    void loadPictures();
    static std::span<PictureBox * tavisk_remote::*const> holderSlots();
    void makeTimers();
    void nameEachControl();

    Label *buttonLabel(PictureBox *box, const QString &caption, int width, int height,
                       qreal points);

    PicturePtr m_picture;
    bool m_toldPermission = false;
};
