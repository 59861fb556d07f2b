#pragma once

#include "settings/SettingsFile.h"
#include "app/Startup.h"
#include "posting/PostingFlow.h"
#include "posting/ReferenceListRefresher.h"

#include <QString>

// What the posting window needs of the program: where its files are, which servers it talks to and the
// program line that starts every board message.
struct PostingSetup
{
    PostingFlow::Config flow;
    ReferenceListRefresher::Config lists;
    QString programLine;  // first line of the board message
};

// The program's files and servers: the data and version folders, the settings file and its lock, the
// list and board hosts and the CA file from section SERVER.
PostingSetup postingSetupFor(const Startup::Result& startup, const ServerSettings& servers);
