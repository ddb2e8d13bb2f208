# Sourced by tools/test and tools/cross: checks of the installed product.

# check_symbolizable <prefix> <debug root> <nm>
# The product component's library is stripped (no symbols, no debug
# information), and the product-debug component's file, found by its build
# id, turns an address inside a known internal function of it back into that
# function and its source line (tools/symbolize).
check_symbolizable() {
  local prefix=$1 debug_root=$2 nm=$3 library function address output
  library=$(find "$prefix" -name libkelmiro_qor.so -not -path "$debug_root/*")
  [[ -n $library ]] || { echo "no libkelmiro_qor.so installed under $prefix" >&2; return 1; }
  if readelf -S "$library" | grep -Eq '\.(symtab|debug_info)'; then
    echo "$library is not stripped" >&2
    return 1
  fi
  function='extension::qor::QORManager::ExecuteAsync('
  # The function's start, without the Thumb bit, and a few instructions in.
  # awk reads to the end: leaving early would kill nm with SIGPIPE, which
  # pipefail reports as a failure.
  address=$("$nm" -C "$(find "$debug_root" -name '*.debug')" |
    awk -v f="$function" '!found && index($0, f) && ($2 == "T" || $2 == "t") { print $1; found = 1 }')
  [[ -n $address ]] || { echo "$function not found in the debug file" >&2; return 1; }
  address=$(printf '0x%x' $(((16#$address & ~1) + 8)))
  output=$(tools/symbolize "$library" "$debug_root" "$address")
  echo "  $address -> $output"
  if [[ $output != *"$function"* || $output != *"src/qor/qor_manager.cc:"[0-9]* ]]; then
    echo "the debug file did not symbolise $address as $function in src/qor/qor_manager.cc" >&2
    return 1
  fi
}
