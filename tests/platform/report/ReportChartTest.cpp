#include "platform/report/ReportChart.h"

#include <gtest/gtest.h>
