// The machine's module and the page's calls into it: loading zorbitex.js, zorbitex.wasm and the
// tune, each failure said in one sentence the visitor can act on; the state of the run; and the
// strings handed to the module's exports.

export const machine = {
  mod: null,  // the WebAssembly module's instance, once loaded
  running: false,  // a run is in progress (zbx_run has not returned)
  error: null,  // what keeps the page from running, as shown
};

// A problem the visitor can act on, in one sentence.
export class VisitorError extends Error {}

function missing(file) {
  return new VisitorError(file + ' is missing next to the page: copy it into the page\'s ' +
    'folder on the server, with the other files of the build.');
}

// The response for one of the page's files, or a VisitorError.
async function fetchFile(file) {
  let response;
  try {
    response = await fetch(file);
  } catch (e) {
    throw new VisitorError('The page could not fetch ' + file + ' from its server: check the ' +
      'connection and reload the page.');
  }
  if (response.status === 404) throw missing(file);
  if (!response.ok) {
    throw new VisitorError('The server answered ' + response.status + ' for ' + file + ': ' +
      'make sure it serves every file of the page\'s folder.');
  }
  return response;
}

// Compiles the module while it downloads where the server says it is WebAssembly, else from its
// bytes (a server that does not know the .wasm type).
async function instantiate(response, imports) {
  try {
    if (WebAssembly.instantiateStreaming &&
        (response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
      return await WebAssembly.instantiateStreaming(response, imports);
    }
    return await WebAssembly.instantiate(await response.arrayBuffer(), imports);
  } catch (e) {
    throw new VisitorError('zorbitex.wasm could not be loaded (damaged, or of another build ' +
      'than zorbitex.js): copy both again from the same build.');
  }
}

// Loads the module with the page's hooks (what the machine calls in the page) and the tune;
// resolves to the tune's bytes once machine.mod is set. Rejects with a VisitorError.
export function loadMachine(hooks) {
  if (typeof WebAssembly !== 'object') {
    return Promise.reject(new VisitorError('This browser cannot run WebAssembly: open the ' +
      'page in a current version of Chrome, Firefox, Safari or Edge.'));
  }
  // All three at once; each failure is taken up below, none is left unhandled.
  const wasm = fetchFile('zorbitex.wasm');
  const tune = fetchFile('zorbitex.ned').then((response) => response.arrayBuffer());
  wasm.catch(() => {});
  tune.catch(() => {});
  const script = import('./zorbitex.js').catch(async () => {
    const found = await fetch('zorbitex.js', { method: 'HEAD' }).then((r) => r.ok, () => false);
    throw found ? new VisitorError('zorbitex.js did not load: copy it again from the build.')
      : missing('zorbitex.js');
  });
  const module = new Promise((resolve, reject) => {
    script.then(({ default: createZorbitex }) => createZorbitex({
      zorbitexPage: hooks,
      // The page fetches and compiles the module itself, so that a failure is its own to say.
      instantiateWasm(imports, receive) {
        wasm.then((response) => instantiate(response, imports))
          .then((result) => receive(result.instance, result.module), reject);
        return {};
      },
    })).then(resolve, reject);
  });
  return module.then((instance) => {
    machine.mod = instance;
    return tune;
  });
}

// Calls an export with texts, each copied into the module's memory as UTF-8 and passed as its
// address and its length in bytes, so that a NUL in it stays part of it. Exports are called
// directly, never through ccall, while the machine is suspended: ccall would take the suspended
// run's state for its own and the run's end would never be heard of.
export function withTexts(texts, call) {
  const mod = machine.mod;
  const encoder = new TextEncoder();
  const addresses = [];
  const args = [];
  try {
    for (const text of texts) {
      const bytes = encoder.encode(text);
      const address = mod._malloc(Math.max(1, bytes.length));
      addresses.push(address);
      mod.HEAPU8.set(bytes, address);  // after the allocation, which may grow the memory
      args.push(address, bytes.length);
    }
    return call(...args);
  } finally {
    addresses.forEach((address) => mod._free(address));
  }
}

// Bytes copied into the module's memory for one call: call(address, length).
export function withBytes(bytes, call) {
  const mod = machine.mod;
  const address = mod._malloc(Math.max(1, bytes.length));
  try {
    mod.HEAPU8.set(bytes, address);
    return call(address, bytes.length);
  } finally {
    mod._free(address);
  }
}

// A list the module keeps, as texts: count() and the i-th C string at item(i).
export function textList(count, item) {
  const list = [];
  for (let i = 0; i < count; i++) list.push(machine.mod.UTF8ToString(item(i)));
  return list;
}
