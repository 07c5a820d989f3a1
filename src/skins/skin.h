#pragma once

#include "windowlinks/formid.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class Label;
class PictureBox;

// The skin chooser: stores the chosen skin and has the remote wear it.
class Skin : public Form
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::Skin;

    Skin();

    void CmdApplySkin_Click();

    // The skin number as read at load and as written by Apply: 0 Aquatic, 1 Wooden.
    qint16 SkinIndex = 0;

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Controls, named by their object names.
    QGroupBox *ConnectFrame;
    Label *LblChangeSkin;
    QComboBox *CmbChangeSkin;
    PictureBox *PicLogo;
    QPushButton *CmdApplySkin;
};
