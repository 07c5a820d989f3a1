#pragma once

#include "windowlinks/formid.h"

#include <QLineEdit>

class QGroupBox;
class QPushButton;
class Label;
class PictureBox;

// An octet box: at most three characters; a mouse click empties it (Tab does not).
class OctetBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit OctetBox(QWidget *parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// The configuration dialog, the program's first window: the console's address, the dashboard
// user name and password. OK saves them and opens the remote; the close box ends the program.
class connection : public Form
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::connection;

    connection();

    void LoadIP();
    void SaveIP();

    // Handlers, public so that tests drive them as a user would.
    void IP_Click(OctetBox *box);
    void Connect_Click();
    // The credential store's answer to the load's question, as an event of its own.
    void PasswordRead(const QString &password);

protected:
    void Form_Load() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Controls, named by their object names ("dot0" to "dot2" for the dots).
    Label *LblURL;
    QGroupBox *ConnectFrame;
    Label *LblIP;
    OctetBox *IP1;
    OctetBox *IP2;
    OctetBox *IP3;
    OctetBox *IP4;
    Label *dot[3];
    Label *LblUserName;
    QLineEdit *XboxUserName;
    Label *LblXboxPassword;
    QLineEdit *XboxPassword;
    PictureBox *PicLogo;
    QPushButton *Connect;

    // The constructor's parts: the controls top to bottom (in the order Qt stacks them), then
    // the keyboard's order through them.
    void placeFrame();
    void placeAddress();
    void placeLogin();
    void placeLogoAndOk();
    void makeKeyboardOrder();

    // Mirrors of records 1 to 6, filled when loading and again just before saving.
    QString m_octets[4];
    QString m_userName;
    QString m_password;
    bool m_passwordPending = false; // the store has not answered yet
    bool m_okWaiting = false; // OK came with the password box empty before that
};
