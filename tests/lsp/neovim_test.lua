-- Neovim's own LSP client on relalg-lsp, headless, set up by exactly the configuration that
-- docs/editors.md shows (editors/neovim/relalg.lua, which the doc holds verbatim): each course
-- file of editor_cases/ is opened as a .txt with its mistakes and claimed by the first-line rule,
-- its diagnostics must stand at relalg-check's lines and columns with their notes and fixes, its
-- fixes are applied through code actions (one quick fix at a time, or "apply every sure fix"),
-- the file is saved, and relalg must write the same report on it as on the intended file beside
-- it. The Run command must write that report beside the file too, and say so. A .txt file that
-- is not relalg's gets no server.
-- Run: RELALG_BIN=<build> RELALG_TESTS=<source>/tests RELALG_WORK=<scratch folder>
--      nvim --headless --clean -u NONE -i NONE -n -c 'luafile tests/lsp/neovim_test.lua'
local bin = assert(os.getenv('RELALG_BIN'), 'RELALG_BIN')
local tests = assert(os.getenv('RELALG_TESTS'), 'RELALG_TESTS')
local work = assert(os.getenv('RELALG_WORK'), 'RELALG_WORK')
local function program(name)
  return bin .. '/' .. name
end

-- The documented configuration, with relalg-lsp found on the PATH as a user's would be.
vim.env.PATH = bin .. ':' .. vim.env.PATH
local setup = tests .. '/../editors/neovim/relalg.lua'
dofile(setup)

local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAIL: ' .. what .. '\n')
  end
end

local function read(path)
  local f = assert(io.open(path, 'rb'))
  local text = f:read('*a')
  f:close()
  return text
end

local function copy(from, to)
  local f = assert(io.open(to, 'wb'))
  f:write(read(from))
  f:close()
end

-- relalg's report on `input`.
local function report_of(input)
  local out = work .. '/report-of.txt'
  os.remove(out)
  vim.fn.system({ program('relalg'), input, out })
  return read(out)
end

-- relalg-check's findings on `path`, as "LINE:COLUMN level", in its order (a finding's own
-- note and fix lines follow it at its place and are left out).
local function check_findings(path)
  local found = {}
  local last
  for _, line in ipairs(vim.fn.systemlist({ program('relalg-check'), path })) do
    local l, c, level = line:match('^.-:(%d+):(%d+): (%a+): ')
    if l and line:sub(1, #path) == path then
      local place = l .. ':' .. c
      if not (level ~= 'warning' and level ~= 'error' and place == last) then
        table.insert(found, place .. ' ' .. level)
      end
      last = place
    end
  end
  return found
end

local levels = { [1] = 'error', [2] = 'warning', [3] = 'note' }
-- Neovim's diagnostics on the buffer, as check_findings gives them: byte columns.
local function buffer_findings(buf)
  local found = {}
  local list = vim.diagnostic.get(buf)
  table.sort(list, function(a, b)
    return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col)
  end)
  for _, d in ipairs(list) do
    table.insert(found, (d.lnum + 1) .. ':' .. (d.col + 1) .. ' ' .. levels[d.severity])
  end
  return found
end

local function wait_for_diagnostics(buf, changedtick)
  local arrived = false
  local group = vim.api.nvim_create_augroup('relalg_test', { clear = true })
  vim.api.nvim_create_autocmd('DiagnosticChanged', {
    group = group,
    buffer = buf,
    callback = function()
      arrived = true
    end,
  })
  check(vim.wait(10000, function()
    return arrived
  end, 20), 'diagnostics arrive (changedtick ' .. changedtick .. ')')
  vim.api.nvim_del_augroup_by_id(group)
end

local function code_actions(client, buf, line)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    range = { start = { line = line, character = 0 }, ['end'] = { line = line, character = 0 } },
    context = { diagnostics = {} },
  }
  local answer = client.request_sync('textDocument/codeAction', params, 10000, buf)
  return answer and answer.result or {}
end

-- The doc shows the configuration as it is.
check(read(tests .. '/../docs/editors.md'):find(read(setup), 1, true) ~= nil,
  'docs/editors.md holds editors/neovim/relalg.lua verbatim')

-- What the server asks the editor to show, kept instead of shown.
local shown = {}
vim.lsp.handlers['window/showMessage'] = function(_, result)
  table.insert(shown, result.message)
end
vim.lsp.handlers['window/showDocument'] = function(_, result)
  table.insert(shown, result.uri)
  return { success = true }
end

-- The relalg client attached to `buf`, or nil.
local function relalg_client(buf)
  local all = (vim.lsp.get_clients or vim.lsp.get_active_clients)()
  for _, c in ipairs(all) do
    if c.name == 'relalg' and vim.lsp.buf_is_attached(buf, c.id) then
      return c
    end
  end
  return nil
end

-- A .txt that is not relalg's: no file type, no server.
local notes = work .. '/notes.txt'
local f = assert(io.open(notes, 'wb'))
f:write('Exercise notes\nbring the book (chapter 2)\n')
f:close()
vim.cmd('edit! ' .. vim.fn.fnameescape(notes))
check(vim.bo.filetype ~= 'relalg', 'notes.txt is not claimed')
check(relalg_client(vim.api.nvim_get_current_buf()) == nil, 'notes.txt gets no server')
vim.cmd('bwipeout!')

local cases = { { name = 'staff_space', how = 'quickfix' }, { name = 'boats_fix_all', how = 'source.fixAll' } }
for _, case in ipairs(cases) do
  local dir = tests .. '/lsp/editor_cases/' .. case.name
  local path = work .. '/' .. case.name .. '.txt'
  copy(dir .. '/input.txt', path)
  local arrived = false
  local group = vim.api.nvim_create_augroup('relalg_first', { clear = true })
  vim.api.nvim_create_autocmd('DiagnosticChanged', {
    group = group,
    callback = function()
      arrived = true
    end,
  })
  vim.cmd('edit! ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo[buf].filetype == 'relalg', case.name .. ': the first-line rule claims the .txt file')
  check(vim.wait(10000, function()
    return arrived
  end, 20), case.name .. ': diagnostics arrive')
  vim.api.nvim_del_augroup_by_id(group)
  local client = relalg_client(buf)
  check(client ~= nil, case.name .. ': the configuration starts relalg-lsp for the buffer')
  if client == nil then
    break
  end
  local id = client.id
  local with_notes = false
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if d.message:find('\nnote: ') or d.message:find('\nfix: ') then
      with_notes = true
    end
  end
  check(with_notes, case.name .. ': a finding shows its note or fix')

  local want = table.concat(check_findings(path), ', ')
  local got = table.concat(buffer_findings(buf), ', ')
  check(want == got and want ~= '', case.name .. ': diagnostics at relalg-check places\n  relalg-check: ' .. want .. '\n  neovim:       ' .. got)

  if case.how == 'quickfix' then
    -- One quick fix at a time, each on the text the last one left, while there is one.
    for _ = 1, 20 do
      local action
      for _, d in ipairs(vim.diagnostic.get(buf)) do
        for _, a in ipairs(code_actions(client, buf, d.lnum)) do
          if a.kind == 'quickfix' and action == nil then
            action = a
          end
        end
      end
      if action == nil then
        break
      end
      local tick = vim.api.nvim_buf_get_changedtick(buf)
      vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)
      wait_for_diagnostics(buf, tick)
    end
  else
    local fix_all
    for _, a in ipairs(code_actions(client, buf, 0)) do
      if a.kind == 'source.fixAll' then
        fix_all = a
      end
    end
    check(fix_all ~= nil, case.name .. ': "apply every sure fix" is offered')
    if fix_all then
      vim.lsp.util.apply_workspace_edit(fix_all.edit, client.offset_encoding)
    end
  end
  vim.cmd('write')
  local intended = report_of(dir .. '/intended.txt')
  check(report_of(path) == intended, case.name .. ': relalg writes the intended report on the saved file')

  local run = client.request_sync('workspace/executeCommand',
    { command = 'relalg.run', arguments = { vim.uri_from_bufnr(buf) } }, 10000, buf)
  local report = run and run.result and run.result.report
  check(report == work .. '/' .. case.name .. '.report.txt', case.name .. ': Run names the report beside the file')
  check(report ~= nil and read(report) == intended, case.name .. ': Run writes the intended report')
  check(vim.wait(5000, function()
    return #shown > 0
  end, 20), case.name .. ': Run says where the report is')
  check(#shown > 0 and shown[#shown]:find(case.name .. '.report.txt', 1, true) ~= nil,
    case.name .. ': Run names the report to the editor')
  shown = {}
  -- The documented command, through whichever call this Neovim has.
  if report then os.remove(report) end
  vim.cmd('RelalgRun')
  check(vim.wait(10000, function()
    return #shown > 0
  end, 20), case.name .. ': :RelalgRun says where the report is')
  check(report ~= nil and read(report) == intended, case.name .. ': :RelalgRun writes the intended report')
  shown = {}

  vim.lsp.stop_client(id)
  vim.wait(5000, function()
    return vim.lsp.get_client_by_id(id) == nil
  end, 20)
  vim.cmd('bwipeout!')
end

if failures == 0 then
  io.stdout:write('neovim: every check passed\n')
end
os.exit(failures == 0 and 0 or 1)
