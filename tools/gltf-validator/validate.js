// Runs the Khronos glTF validator over .glb files (and every .glb in folders given), prints one
// line per file and the messages of any that are not clean, and exits 1 when any file has an
// error, a warning or a piece of information other than ALLOWED_INFOS, or holds other counts than
// its writer reported. Hints are allowed.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

// Texture sizes come from the game's files; glTF only notes that mipmaps may need a resize.
const ALLOWED_INFOS = new Set(['IMAGE_NPOT_DIMENSIONS']);
const SEVERITY_INFO = 2;

function files_of(arg) {
  if (fs.statSync(arg).isDirectory()) {
    return fs.readdirSync(arg).filter((n) => n.endsWith('.glb')).sort().map((n) => path.join(arg, n));
  }
  return [arg];
}

// --expect LINES: kolvane-cli's JSON lines; each names a .glb ("glb") and the vertices,
// triangles and textures it holds, which the validator's own count must match.
function expectations(args) {
  const at = args.indexOf('--expect');
  if (at < 0) return new Map();
  const [file] = args.splice(at, 2).slice(1);
  const wanted = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const o = JSON.parse(line);
    if (o.glb) wanted.set(o.glb, o);
  }
  return wanted;
}

function count_mismatch(report, want) {
  const i = report.info || {};
  const images = (i.resources || []).filter((r) => r.pointer.startsWith('/images/')).length;
  const got = { vertices: i.totalVertexCount, triangles: i.totalTriangleCount, textures: images };
  const wrong = ['vertices', 'triangles', 'textures'].filter((k) => got[k] !== want[k]);
  return wrong.map((k) => `${k}: the file holds ${got[k]}, the writer said ${want[k]}`);
}

async function main() {
  const args = process.argv.slice(2);
  const wanted = expectations(args);
  const files = args.flatMap(files_of);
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
    const infos = report.issues.messages.filter((m) => m.severity === SEVERITY_INFO && !ALLOWED_INFOS.has(m.code));
    const i = report.info || {};
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos; ` +
                `${i.totalVertexCount} vertices, ${i.totalTriangleCount} triangles, ${i.materialCount} materials`);
    const want = wanted.get(path.basename(file));
    const mismatches = want ? count_mismatch(report, want) : [];
    if (want) wanted.delete(path.basename(file));
    if (numErrors > 0 || numWarnings > 0 || infos.length > 0 || mismatches.length > 0) {
      bad += 1;
      for (const m of report.issues.messages) {
        if (m.severity < SEVERITY_INFO || infos.includes(m)) console.log(`  ${m.code} at ${m.pointer || '-'}: ${m.message}`);
      }
      for (const m of mismatches) console.log(`  ${m}`);
    }
  }
  for (const name of wanted.keys()) {
    console.log(`${name}: reported as written but not found`);
    bad += 1;
  }
  console.log(`${files.length} files, ${bad} with errors, warnings or information beyond image sizes`);
  return bad > 0 ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(e);
  process.exit(2);
});
