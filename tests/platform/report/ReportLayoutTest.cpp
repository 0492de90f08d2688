#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDocument.h"

#include <gtest/gtest.h>
