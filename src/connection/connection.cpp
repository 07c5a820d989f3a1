#include "connection.h"

#include "settings/settingsfile.h"
#include "windowing/fonts.h"
#include "windowing/picturebox.h"
#include "windowing/settingsnotices.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QValidator>

#include <utility>

namespace {

const QColor kBoxBackground(224, 224, 224);

// The password box shows a '*' for every character, whatever the style's own choice.
class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The user name must fit its settings record once converted to the ANSI code page.
class RecordLengthValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Counts encoded bytes, not characters, because a character can take more than one byte in
    // some code pages. Invalid, unlike Intermediate, makes the line edit reject the keystroke or
    // paste, so the box keeps its last text that fitted.
    State validate(QString &input, int &) const override
    {
        return SettingsFile::encodedLength(input) <= SettingsFile::kMaxTextBytes ? Acceptable
                                                                                 : Invalid;
    }
};

QFont arial(qreal points, bool bold = false)
{
    return windowFont(QStringLiteral("Arial"), points, bold);
}

// The window around the boxes is white on black, so text and background are both set here; setting
// the light background alone could leave white text on it.
void styleTextBox(QLineEdit *box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, kBoxBackground);
    p.setColor(QPalette::Text, Qt::black);
    box->setPalette(p);
    box->setFont(arial(9.75));
}

} // namespace

OctetBox::OctetBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(3);
    setAlignment(Qt::AlignCenter);
    styleTextBox(this);
}

void OctetBox::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    // m_pressed carries the press over to mouseReleaseEvent, where endsClick decides whether the
    // two make a click.
    click::notePress(m_pressed, event);
}

// Only a click empties the box: not the right button that opens its menu, nor the middle one.
void OctetBox::mouseReleaseEvent(QMouseEvent *event)
{
    // The line edit finishes its own handling of the release before clicked() leads to IP_Click,
    // which clears the text.
    QLineEdit::mouseReleaseEvent(event);
    if (click::endsClick(m_pressed, this, event))
        emit clicked();
}

connection::connection()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Tavisk Remote v1.5 - Configuration"));
    setFixedDialogBorder();
    setClientSizeTwips(3405, 2550);
    setCentredOnShow(true);
    setWhiteOnBlack(this);

    placeFrame();
    placeAddress();
    placeLogin();
    placeLogoAndOk();
    makeKeyboardOrder();
    nameControls({
        {LblURL, "LblURL"},
        {ConnectFrame, "ConnectFrame"},
        {LblIP, "LblIP"},
        {IP1, "IP1"},
        {IP2, "IP2"},
        {IP3, "IP3"},
        {IP4, "IP4"},
        {dot[0], "dot0"},
        {dot[1], "dot1"},
        {dot[2], "dot2"},
        {LblUserName, "LblUserName"},
        {XboxUserName, "XboxUserName"},
        {LblXboxPassword, "LblXboxPassword"},
        {XboxPassword, "XboxPassword"},
        {PicLogo, "PicLogo"},
        {Connect, "Connect"},
    });
}

void connection::placeFrame()
{
    LblURL = new Label(QStringLiteral("http://remote.tavisk.example/"), this);
    setTwipsGeometry(LblURL, 120, 30, 3135, 255);
    LblURL->setAlignment(Qt::AlignCenter);

    ConnectFrame = new QGroupBox(this);
    setTwipsGeometry(ConnectFrame, 120, 225, 3135, 2175);
    setWhiteOnBlack(ConnectFrame);
}

void connection::placeAddress()
{
    LblIP = new Label(QStringLiteral("Xbox IP Address"), ConnectFrame);
    setTwipsGeometry(LblIP, 120, 240, 1215, 255);

    // Octet boxes and the dots between them, left to right.
    const int octetLeft[4] = {240, 960, 1680, 2400};
    OctetBox **octets[4] = {&IP1, &IP2, &IP3, &IP4};
    for (int i = 0; i < 4; ++i) {
        OctetBox *box = new OctetBox(ConnectFrame);
        setTwipsGeometry(box, octetLeft[i], 480, 495, 315);
        connect(box, &OctetBox::clicked, this, [this, box] { IP_Click(box); });
        *octets[i] = box;
    }
    const char *const parts[4] = {"first", "second", "third", "fourth"};
    for (int i = 0; i < 4; ++i)
        (*octets[i])
            ->setAccessibleName(
                QStringLiteral("Xbox IP Address, %1 part").arg(QLatin1String(parts[i])));
    const int dotLeft[3] = {600, 1320, 2040};
    for (int i = 0; i < 3; ++i) {
        dot[i] = new Label(QStringLiteral("."), ConnectFrame);
        setTwipsGeometry(dot[i], dotLeft[i], 495, 495, 255);
        dot[i]->setAlignment(Qt::AlignCenter);
        dot[i]->setFont(arial(12, true));
        // The dots lie over the boxes' edges; clicks must still reach the boxes.
        dot[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void connection::placeLogin()
{
    LblUserName = new Label(QStringLiteral("Tavisk Username"), ConnectFrame);
    setTwipsGeometry(LblUserName, 120, 840, 1455, 255);
    XboxUserName = new QLineEdit(ConnectFrame);
    setTwipsGeometry(XboxUserName, 240, 1080, 1455, 315);
    styleTextBox(XboxUserName);
    XboxUserName->setAccessibleName(QStringLiteral("Tavisk Username"));
    XboxUserName->setValidator(new RecordLengthValidator(XboxUserName));

    LblXboxPassword = new Label(QStringLiteral("Tavisk Password"), ConnectFrame);
    setTwipsGeometry(LblXboxPassword, 120, 1440, 1455, 255);
    XboxPassword = new QLineEdit(ConnectFrame);
    setTwipsGeometry(XboxPassword, 240, 1680, 1455, 315);
    styleTextBox(XboxPassword);
    XboxPassword->setAccessibleName(QStringLiteral("Tavisk Password"));
    auto *starStyle = new StarPasswordStyle;
    starStyle->setParent(XboxPassword);
    XboxPassword->setStyle(starStyle);
    XboxPassword->setEchoMode(QLineEdit::Password);
}

void connection::placeLogoAndOk()
{
    PicLogo = new PictureBox(ConnectFrame);
    setTwipsGeometry(PicLogo, 1800, 840, 1245, 765);
    PicLogo->setBackgroundColour(Qt::black);
    PicLogo->setAutoSize(true);
    PicLogo->setPicture(Picture::fromFile(QStringLiteral(":/pictures/logo_connection.gif")));

    Connect = new QPushButton(QStringLiteral("OK"), ConnectFrame);
    setTwipsGeometry(Connect, 1800, 1760, 1215, 255);
    Connect->setDefault(true);
    connect(Connect, &QPushButton::clicked, this, &connection::Connect_Click);
}

void connection::makeKeyboardOrder()
{
    setTabOrder(IP1, IP2);
    setTabOrder(IP2, IP3);
    setTabOrder(IP3, IP4);
    setTabOrder(IP4, XboxUserName);
    setTabOrder(XboxUserName, XboxPassword);
    setTabOrder(XboxPassword, Connect);
}

void connection::Form_Load()
{
    LoadIP();
    IP1->setFocus();
}

void connection::LoadIP()
{
    const SettingsFile settings;
    readOctets(settings, m_octets[0], m_octets[1], m_octets[2], m_octets[3]);
    m_userName = settings.ReadText(5);

    IP1->setText(m_octets[0]);
    IP2->setText(m_octets[1]);
    IP3->setText(m_octets[2]);
    IP4->setText(m_octets[3]);
    XboxUserName->setText(m_userName);
    showSettingsNotices();
    // The credential store can be slow to answer: tens of milliseconds for a run's first call,
    // seconds for a locked or hung one. Nothing waits for it: the dialog takes input meanwhile,
    // and the password comes into its box when the answer does. A wait that kept painting
    // would have to drop the keys typed meanwhile, or run this dialog's handlers inside it.
    m_passwordPending = true;
    settings.ReadPasswordLater(this, [this](const QString &password) { PasswordRead(password); });
}

void connection::PasswordRead(const QString &password)
{
    m_passwordPending = false;
    m_password = password;
    // Whatever was typed in the box meanwhile stays.
    if (XboxPassword->text().isEmpty())
        XboxPassword->setText(m_password);
    showSettingsNotices();
    if (std::exchange(m_okWaiting, false))
        Connect_Click();
}

void connection::SaveIP()
{
    m_octets[0] = IP1->text();
    m_octets[1] = IP2->text();
    m_octets[2] = IP3->text();
    m_octets[3] = IP4->text();
    m_userName = XboxUserName->text();
    m_password = XboxPassword->text();

    const SettingsFile settings;
    for (int i = 0; i < 4; ++i)
        settings.WriteText(i + 1, m_octets[i]);
    settings.WriteText(5, m_userName);
    settings.WritePassword(m_password);
    showSettingsNotices();
}

void connection::IP_Click(OctetBox *box)
{
    box->clear();
}

void connection::Connect_Click()
{
    const QLineEdit *boxes[] = {IP1, IP2, IP3, IP4, XboxUserName};
    for (const QLineEdit *box : boxes) {
        if (box->text().isEmpty())
            return;
    }
    if (XboxPassword->text().isEmpty()) {
        // The saved password may still be on its way: OK then counts once it is in.
        m_okWaiting = m_passwordPending;
        return;
    }
    SaveIP();
    unloadWindow<connection>();
    showForm(FormId::tavisk_remote);
}

void connection::keyPressEvent(QKeyEvent *event)
{
    // Enter anywhere in the dialog presses OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A line edit leaves Enter unaccepted, so the key climbs from the focused box to this
        // window. Accepting it here ends its journey.
        event->accept();
        Connect_Click();
        return;
    }
    Form::keyPressEvent(event);
}
