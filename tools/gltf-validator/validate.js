// Runs the Khronos glTF validator over .glb files (and every .glb in folders given), prints one
// line per file and the messages of any that are not clean, and exits 1 when any file has an
// error or a warning. Information and hints are allowed.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

function files_of(arg) {
  if (fs.statSync(arg).isDirectory()) {
    return fs.readdirSync(arg).filter((n) => n.endsWith('.glb')).sort().map((n) => path.join(arg, n));
  }
  return [arg];
}

async function main() {
  const files = process.argv.slice(2).flatMap(files_of);
  if (files.length === 0) {
    console.error('validate.js: no .glb files given');
    return 2;
  }
  let bad = 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 100,
    });
    const { numErrors, numWarnings, numInfos } = report.issues;
    const i = report.info || {};
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos; ` +
                `${i.totalVertexCount} vertices, ${i.totalTriangleCount} triangles, ${i.materialCount} materials`);
    if (numErrors > 0 || numWarnings > 0) {
      bad += 1;
      for (const m of report.issues.messages) {
        if (m.severity <= 1) console.log(`  ${m.code} at ${m.pointer || '-'}: ${m.message}`);
      }
    }
  }
  console.log(`${files.length} files, ${bad} with errors or warnings`);
  return bad > 0 ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(e);
  process.exit(2);
});
