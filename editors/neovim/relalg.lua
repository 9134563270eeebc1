-- relalg in Neovim 0.7 and later (Debian 12's 0.7.2 too), with its built-in LSP client:
-- relalg-lsp for *.ra and *.relalg files and for the .txt files whose line 1 relalg-check reads
-- as relalg's (relalg-lsp --claims decides, as in VS Code); findings with their notes and
-- fixes; :RelalgRun writes the report beside the file. Each step takes the current call where
-- the running Neovim has it (vim.filetype.add and vim.lsp.start from 0.8, Client:exec_cmd from
-- 0.11) and the 0.7 call only where it does not, so no release warns of a deprecated call.
local server = { 'relalg-lsp' } -- or the whole path of relalg-lsp

local group = vim.api.nvim_create_augroup('relalg', { clear = true })

if vim.fn.has('nvim-0.8') == 1 then
  vim.filetype.add({ extension = { ra = 'relalg', relalg = 'relalg' } })
else
  -- 0.7 honours vim.filetype.add only with g:do_filetype_lua set.
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = { '*.ra', '*.relalg' },
    callback = function(args)
      vim.bo[args.buf].filetype = 'relalg'
    end,
  })
end

vim.api.nvim_create_autocmd('BufRead', {
  group = group,
  pattern = '*.txt',
  callback = function(args)
    local head = table.concat(vim.api.nvim_buf_get_lines(args.buf, 0, 400, false), '\n') .. '\n'
    vim.fn.system({ server[1], '--claims' }, head)
    if vim.v.shell_error == 0 then
      vim.bo[args.buf].filetype = 'relalg'
    end
  end,
})

-- A finding's note and fix shown with its message.
local function with_notes(err, result, ctx, config)
  for _, d in ipairs(result and result.diagnostics or {}) do
    for _, related in ipairs(d.relatedInformation or {}) do
      d.message = d.message .. '\n' .. related.message
    end
  end
  return vim.lsp.handlers['textDocument/publishDiagnostics'](err, result, ctx, config)
end

-- One client for every relalg buffer.
local client_id
vim.api.nvim_create_autocmd('FileType', {
  group = group,
  pattern = 'relalg',
  callback = function(args)
    local config = {
      name = 'relalg',
      cmd = server,
      root_dir = vim.fn.getcwd(),
      handlers = { ['textDocument/publishDiagnostics'] = with_notes },
    }
    if vim.lsp.start then
      -- Starts the client once, then attaches each buffer to it (same name and root).
      client_id = vim.lsp.start(config, { bufnr = args.buf })
      return
    end
    if not (client_id and vim.lsp.get_client_by_id(client_id)) then
      client_id = vim.lsp.start_client(config)
    end
    if client_id then
      vim.lsp.buf_attach_client(args.buf, client_id)
    end
  end,
})

vim.api.nvim_create_user_command('RelalgRun', function()
  local command = {
    title = 'Run relalg',
    command = 'relalg.run',
    arguments = { vim.uri_from_bufnr(0) },
  }
  local client = client_id and vim.lsp.get_client_by_id(client_id)
  if client and client.exec_cmd then
    client:exec_cmd(command, { bufnr = vim.api.nvim_get_current_buf() })
  else
    vim.lsp.buf.execute_command(command)
  end
end, {})
