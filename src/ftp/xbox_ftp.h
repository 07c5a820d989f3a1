#pragma once

#include "platform/forms.h"

class FormTimer;

// The FTP file browser: the console's folders above, the PC's below.
class xbox_ftp : public Form
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::xbox_ftp;

    xbox_ftp();

    void TmrStartFTP_Timer();

    FormTimer *TmrStartFTP;

protected:
    void Form_Load() override;
    void Form_Unload() override;
};
