// Resolves @relalg/engine-words, which the bundle takes from the build (web/CMakeLists.txt), to
// the module the web build wrote (`data.url`), for the page's modules under node's test runner.
let target = null;

export function initialize(data) {
  target = data.url;
}

export function resolve(specifier, context, next) {
  // Said to be a module outright: the file ends in .js with no package.json beside it, which
  // Node before 22 would read as CommonJS.
  if (specifier === '@relalg/engine-words') return { url: target, format: 'module', shortCircuit: true };
  return next(specifier, context);
}
