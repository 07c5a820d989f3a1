/*
 * Holds a list of server objects and a temporary folder across the test functions of one Qt Test
 * class, where a _data slot fills the rows for the slot of the same name without the suffix.
 */
#pragma once

#include "ftppeers.h"

#include "ftpclient/ftplib.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class ServersTest : public QObject
{
    Q_OBJECT
public:
    ServersTest();
    ~ServersTest() override;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void browseAndCopy_data();
    void browseAndCopy();
    void renameAndCancel_data();
    void renameAndCancel();
    void cancelsKeepTheConnection_data();
    void cancelsKeepTheConnection();
    void refusals_data();
    void refusals();
    void driver();

private:
    /* Only declared here, so the constructor and destructor must be defined where Server is
       complete: unique_ptr needs that to delete it. */
    struct Server;
    void addServerRows();
    Server &server();
    ftplib::HINTERNET connect(Server &s, const QString &password = {});

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Server>> m_servers;
    quint32 m_connectError = 0;
    peers::VsftpdAccount m_vsftpd;
};
