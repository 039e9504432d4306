// Reads an ADIF file with adif-parser-ts (an ADIF reader others wrote) and prints its records as
// one JSON array, field names in lower case as that reader gives them.
// node adif_parser_ts_read.js FILE NODE_MODULES
const path = require('path');
const fs = require('fs');
const { AdifParser } = require(path.join(process.argv[3], 'adif-parser-ts'));
const adif = AdifParser.parseAdi(fs.readFileSync(process.argv[2], 'latin1'));
process.stdout.write(JSON.stringify(adif.records || []));
