-- relalg in Neovim 0.7 and later (Debian 12's 0.7.2 too), with its built-in LSP client:
-- relalg-lsp for *.ra and *.relalg files and for the .txt files whose line 1 relalg-check reads
-- as relalg's (relalg-lsp --claims decides, as in VS Code); findings with their notes and
-- fixes; :RelalgRun writes the report beside the file.
local server = { 'relalg-lsp' } -- or the whole path of relalg-lsp

local group = vim.api.nvim_create_augroup('relalg', { clear = true })

vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  group = group,
  pattern = { '*.ra', '*.relalg' },
  callback = function(args)
    vim.api.nvim_buf_set_option(args.buf, 'filetype', 'relalg')
  end,
})

vim.api.nvim_create_autocmd('BufRead', {
  group = group,
  pattern = '*.txt',
  callback = function(args)
    local head = table.concat(vim.api.nvim_buf_get_lines(args.buf, 0, 400, false), '\n') .. '\n'
    vim.fn.system({ server[1], '--claims' }, head)
    if vim.v.shell_error == 0 then
      vim.api.nvim_buf_set_option(args.buf, 'filetype', 'relalg')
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

local client_id
vim.api.nvim_create_autocmd('FileType', {
  group = group,
  pattern = 'relalg',
  callback = function(args)
    if not (client_id and vim.lsp.get_client_by_id(client_id)) then
      client_id = vim.lsp.start_client({
        name = 'relalg',
        cmd = server,
        root_dir = vim.fn.getcwd(),
        handlers = { ['textDocument/publishDiagnostics'] = with_notes },
      })
    end
    if client_id then
      vim.lsp.buf_attach_client(args.buf, client_id)
    end
  end,
})

vim.api.nvim_create_user_command('RelalgRun', function()
  vim.lsp.buf.execute_command({ command = 'relalg.run', arguments = { vim.uri_from_bufnr(0) } })
end, {})
