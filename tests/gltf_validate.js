// Khronos' glTF validator (npm's gltf-validator, a test tool) over a .glb:
// exit 0 for no errors and no warnings.
//   node gltf_validate.js VALIDATOR_MODULE SCENE.glb
const fs = require("fs");
const validator = require(process.argv[2]);
validator.validateBytes(new Uint8Array(fs.readFileSync(process.argv[3])))
    .then((report) => {
        const issues = report.issues;
        console.log(`errors ${issues.numErrors}, warnings ${issues.numWarnings}`);
        for (const m of issues.messages)
            console.log(`${m.severity} ${m.code} ${m.pointer || ""} ${m.message}`);
        process.exit(issues.numErrors === 0 && issues.numWarnings === 0 ? 0 : 1);
    })
    .catch((error) => {
        console.error(error);
        process.exit(2);
    });
