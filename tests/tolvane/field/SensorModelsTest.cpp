/*
 * Checks the device-model table. It covers how TSensorModels parses semicolon-separated lines,
 * what happens on bad lines, and how lookups choose among rows. It also checks that the shipped
 * table under resources/tolvane is complete, and that CreateSensor builds the expected sensor
 * family with the expected starting state. A model's code is its first field plus 1000 * base.
 * Forms supplies named QObjects to the form finder. The last three tests share the global
 * SensorModels, which LoadProgramTable fills once per process.
 */
#include "tolvane/field/BreakerFamilies.h"
#include "tolvane/field/GenericSensor.h"
#include "tolvane/field/IoDevices.h"
#include "tolvane/field/MeterFamilies.h"
#include "tolvane/field/PulseCounters.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TevraInterface.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <typeinfo>

using namespace tolvane;

namespace {

// The forms of the application, found by name without regard to case.
struct Forms {
    // Each name gets one owned QObject. Pointers handed out by find stay valid as long as this
    // Forms lives.
    Forms()
    {
        for (const char* name : {"MaintenanceForm", "MaintenanceStdForm", "MaintenanceVokraForm", "SensorsForm",
                                 "SensorsVokraForm"}) {
            forms.push_back(std::make_unique<QObject>());
            forms.back()->setObjectName(QString::fromLatin1(name));
        }
    }
    QObject* find(const QString& name) const
    {
        for (const auto& f : forms) {
            if (f->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return f.get();
        }
        return nullptr;
    }
    // The lambda captures this, so the Forms object must outlive any use of the finder. In the
    // tests it is declared before the models for that reason.
    TSensorModels::FormFinder finder() const
    {
        return [this](const QString& name) { return find(name); };
    }
    std::vector<std::unique_ptr<QObject>> forms;
};

TEST(SensorModels, ParsesShortAndFullLines)
{
    Forms forms;
    TSensorModels models;
    models.SetFormFinder(forms.finder());
    // The fields are: code; class type; display name; model name; maintenance-form suffix;
    // configuration-form suffix; concentrator flag. Then, optionally: column7, measure type,
    // channel count and hex option flags. Lines may end in \r\n, a lone \r or \n, and a quoted
    // field may hold ';' and doubled quotes.
    models.Load(QStringLiteral("5;1;Meter five;M5;Std;;0\r\n"
                               "6;60;\"Generic; \"\"quoted\"\"\";Gen;;Vokra;0;3;0;1;4\r"
                               "7;20;Gas concentrator;GasConc;STD;;1;0;1;8;1F\n"
                               "x;2;Bad numbers;Bad;Nope;;y;z;0;1;zz\n"),
                1);
    ASSERT_EQ(models.Count(), 4);

    const TSensorModel* counter = models.Get(0);
    // With base 1 the code is 5 + 1000 * 1 = 1005. A seven-field line leaves channelCount at 0.
    EXPECT_EQ(counter->code, 1005);
    EXPECT_EQ(counter->classType, 1);
    EXPECT_EQ(counter->channelCount, 0);
    EXPECT_FALSE(counter->isConcentrator);
    EXPECT_EQ(counter->displayName, QStringLiteral("Meter five"));
    // "Std" selects MaintenanceStdForm, and an empty sixth field selects SensorsForm.
    EXPECT_EQ(counter->maintenanceForm, forms.find(QStringLiteral("MaintenanceStdForm")));
    EXPECT_EQ(counter->configurationForm, forms.find(QStringLiteral("SensorsForm")));

    const TSensorModel* generic = models.Get(1);
    EXPECT_EQ(generic->displayName, QStringLiteral("Generic; \"quoted\""));
    EXPECT_EQ(generic->modelName, QStringLiteral("Gen"));
    EXPECT_EQ(generic->column7, 3);
    EXPECT_EQ(generic->channelCount, 1);
    EXPECT_EQ(generic->optionFlags, 4u);
    // An empty fifth field selects MaintenanceForm, and "Vokra" selects SensorsVokraForm.
    EXPECT_EQ(generic->maintenanceForm, forms.find(QStringLiteral("MaintenanceForm")));
    EXPECT_EQ(generic->configurationForm, forms.find(QStringLiteral("SensorsVokraForm")));

    const TSensorModel* gas = models.Get(2);
    EXPECT_TRUE(gas->isConcentrator);
    EXPECT_EQ(gas->channelCount, 8);
    EXPECT_EQ(gas->measureType, 1);
    // The last field is read as hexadecimal, so "1F" gives 0x1F.
    EXPECT_EQ(gas->optionFlags, 0x1Fu);
    EXPECT_EQ(gas->maintenanceForm, forms.find(QStringLiteral("MaintenanceStdForm"))) << "case ignored";

    const TSensorModel* bad = models.Get(3);
    // Numbers that do not parse become 0 instead of failing the line: "x" gives code 0 + 1000, and
    // "z" and "zz" give 0. "Nope" names no form, so that pointer is null.
    EXPECT_EQ(bad->code, 1000);
    EXPECT_EQ(bad->measureType, 0);
    EXPECT_EQ(bad->column7, 0);
    EXPECT_EQ(bad->optionFlags, 0u);
    EXPECT_EQ(bad->maintenanceForm, nullptr) << "no such form";
}

TEST(SensorModels, BadLineStopsLoadingAndKeepsEarlierRows)
{
    const struct {
        const char* text;
        int32_t base;
        int32_t firstCode;
    } cases[] = {
        {"1;1;A;A;;;0\n2;1;B;B;;\n3;1;C;C;;;0\n", 0, 1},
        {"1;1;A;A;;;0\n\n3;1;C;C;;;0\n", 0, 1},
        // Codes that a 32-bit code cannot hold.
        {"1;1;A;A;;;0\n2147483647;1;a;b;;;0\n3;1;C;C;;;0\n", 1, 1001},
        {"1;1;A;A;;;0\n-2147483648;1;a;b;;;0\n", -1, -999},
        {"1;1;A;A;;;0\n", 2147484, 0},
    };
    // The bad lines are: a six-field line; an empty line; 2147483647 + 1000, which overflows
    // int32; -2147483648 - 1000, which underflows it; and base 2147484, whose 1000 * base already
    // exceeds 2147483647, so even code 1 fails and no row is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TSensorModels models;
        try {
            models.Load(QString::fromLatin1(c.text), c.base);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STRNE(std::strstr(e.what(), "Invalid device model table line"), nullptr) << e.what();
        }
        // Rows parsed before the bad line remain. The expected first codes follow from the base:
        // 1001 is 1 + 1000 * 1, and -999 is 1 + 1000 * -1.
        ASSERT_EQ(models.Count(), c.firstCode == 0 ? 0 : 1);
        if (c.firstCode != 0) {
            EXPECT_EQ(models.Get(0)->code, c.firstCode);
        }
    }
    TSensorModels models;
    // Successive Load calls add to the same table rather than replacing it.
    models.Load(QStringLiteral("1;1;A;A;;;0\r\n"), 0);
    models.Load(QStringLiteral("2;1;B;B;;;0"), 0);
    EXPECT_EQ(models.Count(), 2) << "a final line break is no empty line; its absence is fine";
}

TEST(SensorModels, LookupsTakeTheFirstMatchOfTheirKind)
{
    TSensorModels models;
    // Code 1 appears as a class-30 device, a class-0 counter and a class-31 device. The finders
    // must therefore tell the kinds apart and return the first row of the matching kind.
    models.Load(QStringLiteral("1;30;Breaker;B;;;0;0;0;1;1\n"
                               "1;0;Energy counter;E;;;0\n"
                               "1;31;Duplicate;D;;;0;0;0;1;0\n"
                               "2;30;Second breaker;B2;;;0;0;0;1;0\n"),
                0);
    EXPECT_EQ(models.FindDeviceModel(1)->displayName, QStringLiteral("Breaker"));
    EXPECT_EQ(models.FindCounterModel(1)->displayName, QStringLiteral("Energy counter"));
    EXPECT_EQ(models.FindDeviceModelByType(30)->code, 1);
    EXPECT_EQ(models.FindDeviceModelByType(31)->displayName, QStringLiteral("Duplicate"));
    EXPECT_EQ(models.FindCounterModelByType(0)->code, 1);
    // Code 2 exists only as a device row, so the counter lookup finds nothing.
    EXPECT_EQ(models.FindCounterModel(2), nullptr);
    EXPECT_EQ(models.FindDeviceModelByType(99), nullptr);
    // Four rows were loaded, so index 4 is out of range and yields null.
    EXPECT_EQ(models.Get(4), nullptr);
}

// The source tree the harness passes.
QString SourceDir()
{
    // An empty relative path gives the source root itself.
    return testsupport::sourcePath({});
}

// The shipped library's entries, read from the source tree.
QByteArray ShippedEntry(const QString& entry)
{
    QFile f(SourceDir() + QStringLiteral("/resources/tolvane/") + entry);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + entry.toStdString());
    return f.readAll();
}

// Data resources 300 and 301 in a row, as the start-up hands them over.
QString ShippedTable()
{
    const QByteArray bytes = ShippedEntry(QStringLiteral("data/300")) + ShippedEntry(QStringLiteral("data/301"));
    // The bytes of both resources are joined before decoding as UTF-16 in host byte order; size /
    // 2 drops a trailing odd byte.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

// String 120, -1 when missing or not a number.
int32_t ShippedBase()
{
    // The first line starting with "120=" wins. trimmed removes a trailing \r from a CRLF file
    // before toInt runs.
    for (const QByteArray& line : ShippedEntry(QStringLiteral("strings.txt")).split('\n')) {
        if (line.startsWith("120=")) {
            bool ok = false;
            const int32_t base = QString::fromUtf8(line.mid(4)).trimmed().toInt(&ok);
            return ok ? base : -1;
        }
    }
    return -1;
}

// Compares the exact dynamic type, so an object of a class derived from T does not match.
template <class T> bool Is(const TSensor* s) { return typeid(*s) == typeid(T); }

// Every class type with the class it makes, checked on the made object.
const std::vector<std::pair<int32_t, bool (*)(const TSensor*)>> kClassTypes = {
    {1, Is<TSensorKelm10Kelm20>},      {2, Is<TSensorKelm40Kelm60>},    {10, Is<TSensorParvikHesk2>},
    {11, Is<TSensorParvikHesk4Pd>},    {12, Is<TSensorParvikHesk4Pt>},  {13, Is<TSensorParvikHesk1>},
    {20, Is<TSensorQuentaMivo2>},      {21, Is<TSensorParvikImp>},      {22, Is<TSensorTevraPulseCounter>},
    {30, Is<TSensorHarvu3>},           {31, Is<TSensorSulv3>},          {32, Is<TSensorTovik>},
    {40, Is<TSensorLumaro>},           {50, Is<TSensorTevra>},          {60, Is<TSensorGeneric>},
    {100, Is<TSensorOrvu7VokraIo>},    {101, Is<TSensorOrvu7VokraProg>}, {102, Is<TSensorOrvu7VokraEle>},
    {103, Is<TSensorRilm30>},
};

TEST(SensorModels, ShippedTableIsComplete)
{
    const int32_t base = ShippedBase();
    ASSERT_GE(base, 0);
    const QString text = ShippedTable();
    TSensorModels models;
    ASSERT_NO_THROW(models.Load(text, base));

    std::set<int32_t> codes;
    for (int i = 0; i < models.Count(); ++i) {
        const TSensorModel* m = models.Get(i);
        // insert reports false in second when the code was already present.
        EXPECT_TRUE(codes.insert(m->code).second) << "duplicate code " << m->code;
        for (const QString& name : {m->displayName, m->modelName}) {
            EXPECT_FALSE(name.isEmpty());
            for (QChar c : name)
                EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << qPrintable(name);
        }
    }
    // Every class type that has a family needs at least one device model in the shipped table.
    for (const auto& [type, isClass] : kClassTypes)
        EXPECT_NE(models.FindDeviceModelByType(type), nullptr) << "class type " << type;

    // Concentrators and counter models for electricity, gas and water.
    for (int32_t measure : {0, 1, 2}) {
        // A counter model here means a row with channelCount 0 and the given measure type.
        bool counter = false;
        for (int i = 0; i < models.Count(); ++i)
            counter = counter || (models.Get(i)->channelCount == 0 && models.Get(i)->measureType == measure);
        EXPECT_TRUE(counter) << "counter model for measure type " << measure;
    }
    // Class types 20, 21 and 22 must have a first model marked as a concentrator with more than
    // one channel.
    for (int32_t type : {20, 21, 22}) {
        const TSensorModel* m = models.FindDeviceModelByType(type);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->isConcentrator);
        EXPECT_GT(m->channelCount, 1);
    }

    // The variants the families tell apart by the model number.
    for (auto [type, number] : {std::pair{12, 14}, {12, 15}, {40, 40}, {40, 42}}) {
        // Shipped codes carry the base: with base 1, model number 14 is code 1014.
        const TSensorModel* m = models.FindDeviceModel(number + 1000 * base);
        ASSERT_NE(m, nullptr) << number;
        EXPECT_EQ(m->classType, type) << number;
    }
    // The first model of each listed class type must have the given option bit set.
    for (auto [type, flag] : {std::pair{30, 1u}, {31, 1u}, {32, 1u}, {50, 2u}, {60, 4u}})
        EXPECT_EQ(models.FindDeviceModelByType(type)->optionFlags & flag, flag) << "class type " << type;
}

// The program's table, as CreateSensor reads it: the shipped rows and one of a class type without a family.
void LoadProgramTable()
{
    // std::call_once makes the global load happen once per process, however many tests call this.
    // A second load would append every row again.
    static std::once_flag once;
    std::call_once(once, [] {
        SensorModels.Load(ShippedTable(), ShippedBase());
        // Base 0 makes this row's code 970. Class type 70 has no entry in kClassTypes.
        SensorModels.Load(QStringLiteral("970;70;Future;Future;;;0;0;0;1;0\n"), 0);
    });
}

TEST(SensorModels, CreateSensorMakesTheModelsFamily)
{
    LoadProgramTable();
    for (const auto& [type, isClass] : kClassTypes) {
        const TSensorModel* m = SensorModels.FindDeviceModelByType(type);
        ASSERT_NE(m, nullptr);
        // Concentrators get the code of the first class-0 counter model as their counter; other
        // families get -1.
        const int32_t counter = m->isConcentrator ? SensorModels.FindCounterModelByType(0)->code : -1;
        // The arguments, as the checks below confirm, are: name, unit id 7, model code, id 12,
        // channel 2 and counter id.
        std::unique_ptr<TSensor> s(CreateSensor(QStringLiteral("dev"), 7, m->code, 12, 2, counter));
        ASSERT_NE(s, nullptr) << "class type " << type;
        EXPECT_TRUE(isClass(s.get())) << "class type " << type;
        EXPECT_EQ(s->name, QStringLiteral("dev"));
        EXPECT_EQ(s->unitId, 7);
        EXPECT_EQ(s->model, m->code);
        EXPECT_EQ(s->id, 12);
        // Only concentrators keep the requested channel; other families store 0.
        EXPECT_EQ(s->channel, m->isConcentrator ? 2 : 0);
        EXPECT_EQ(s->counterId, counter);
        EXPECT_FALSE(s->variables.empty());
    }
}

// What each family's constructor gives a new device: rows, not-available mode, identification, configuration
// state, channel stride, General-tab arrangement before any reading, energy-quality support.
struct Catalogue {
    int32_t classType;
    size_t rows;
    int32_t naMode;
    bool identRequired;
    int32_t configState;
    uint16_t stride;
    int32_t layout;
    bool eqCheck;
};

TEST(SensorModels, FamiliesStartAsTheCatalogueSays)
{
    LoadProgramTable();
    const Catalogue catalogue[] = {
        {1, 49, 1, false, 1, 0, 2, true},       {2, 201, 1, false, 1, 0, 3, true},
        {10, 11, 0, false, 1, 0, 1, false},     {11, 47, 0, false, 1, 0, 1, false},
        {12, 56, 0, false, 1, 0, 1, false},     {13, 10, 0, false, 1, 0, 1, false},
        {20, 8, 0, false, 0, 14, 0, false},     {21, 6, 0, false, 0, 2, 0, false},
        {22, 5, 0, false, 0, 4, 0, false},      {30, 174, 2, true, 1, 0, 6, false},
        {31, 120, 2, false, 1, 0, 6, false},    {32, 60, 2, false, 1, 0, 4, false},
        {40, 335, 0, true, 0, 0, 3, true},      {50, 181, 2, true, 0, 0, 0, true},
        {60, 2, 2, false, 1, 0, 0, false},      {100, 44, 0, false, 1, 0, -1, false},
        {101, 14, 0, false, 1, 0, -1, false},   {102, 31, 0, false, 1, 0, -1, false},
        {103, 27, 0, false, 1, 0, -1, false},
    };
    for (const Catalogue& c : catalogue) {
        const TSensorModel* m = SensorModels.FindDeviceModelByType(c.classType);
        ASSERT_NE(m, nullptr);
        // Every family is built with channel 1 and counter -1, so the expected values do not
        // depend on a counter model.
        std::unique_ptr<TSensor> s(CreateSensor(QStringLiteral("dev"), 1, m->code, 1, 1, -1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->variables.size(), c.rows) << "class type " << c.classType;
        EXPECT_EQ(s->naMode, c.naMode) << "class type " << c.classType;
        EXPECT_EQ(s->identRequired, c.identRequired) << "class type " << c.classType;
        EXPECT_EQ(s->configState.load(), c.configState) << "class type " << c.classType;
        EXPECT_EQ(s->channelStride, c.stride) << "class type " << c.classType;
        EXPECT_EQ(s->GeneralLayout(), c.layout) << "class type " << c.classType;
        EXPECT_EQ(s->SupportsEqCheck(), c.eqCheck) << "class type " << c.classType;
        // Every new device starts polling from position 0.
        EXPECT_EQ(s->pollPosition, 0u);
    }
}

TEST(SensorModels, CreateSensorMakesNothingWithoutAFamily)
{
    LoadProgramTable();
    const TSensorModel* future = SensorModels.FindDeviceModel(970);
    ASSERT_NE(future, nullptr) << "listed and found by code";
    // Code 970 is in the table, but class type 70 has no family, so nothing is made.
    EXPECT_EQ(CreateSensor(QStringLiteral("f"), 1, 970, 1), nullptr);
    EXPECT_EQ(CreateSensor(QStringLiteral("c"), 1, SensorModels.FindCounterModelByType(0)->code, 1), nullptr)
        << "a counter model makes no device";
    // A code absent from the table also makes nothing.
    EXPECT_EQ(CreateSensor(QStringLiteral("u"), 1, 999999, 1), nullptr);
}

} // namespace
