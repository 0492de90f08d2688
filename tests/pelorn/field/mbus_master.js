// An independent M-Bus master (node-mbus, on libmbus) against the meter line: reads the meter at a primary
// address, then searches the secondary addresses. Prints one JSON line; exits 2 when node-mbus is missing.
// Usage: node mbus_master.js DEVICE BAUD PRIMARY
let MbusMaster;
try {
    MbusMaster = require('node-mbus');
} catch (e) {
    console.log(JSON.stringify({missing: String(e)}));
    process.exit(2);
}
const [device, baud, primary] = process.argv.slice(2);
const master = new MbusMaster({serialPort: device, serialBaudRate: Number(baud), autoConnect: true});
const out = {};
const finish = (error) => {
    if (error)
        out.error = String(error);
    master.close(() => {
        console.log(JSON.stringify(out));
        process.exit(error ? 1 : 0);
    });
};
master.getData(Number(primary), (error, data) => {
    if (error)
        return finish(error);
    out.id = data.SlaveInformation.Id;
    out.manufacturer = data.SlaveInformation.Manufacturer;
    out.records = data.DataRecord.length;
    master.scanSecondary((error2, list) => {
        if (error2)
            return finish(error2);
        out.secondary = list;
        finish();
    });
});
