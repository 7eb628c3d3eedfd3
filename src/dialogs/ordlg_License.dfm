object LicenseForm: TLicenseForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Software license agreement'
  ClientHeight = 368
  ClientWidth = 470
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  OnCreate = FormCreate
  object ThemeBitmap: TImage
    Left = 0
    Top = 0
    Width = 136
    Height = 316
    Center = True
  end
  object ButtonBevel: TBevel
    Left = 0
    Top = 316
    Width = 470
    Height = 2
    Shape = bsTopLine
  end
  object Label1: TTranslateLabel
    Left = 144
    Top = 8
    Width = 318
    Height = 28
    Caption = 'Please read the following License Agreement.'
    WordWrap = True
    GLID = 2
  end
  object Label5: TTranslateLabel
    Left = 144
    Top = 36
    Width = 318
    Height = 6
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object Agreement: TRichEdit
    Left = 144
    Top = 42
    Width = 318
    Height = 210
    Color = clBtnFace
    Lines.Strings = (
      'SONABIRD32 AND YOUR INTERNET CONNECTION'
      ''
      'Sonabird32 can use your computer''s Internet'
      'connection to look up the titles, artists'
      'and track names of the audio CDs you play.'
      'When you insert a CD, Sonabird32 computes'
      'an identifier from the lengths of the'
      'tracks on the disc and sends only that'
      'identifier to the disc information service.'
      'The service answers with the names it holds'
      'for the disc, and Sonabird32 shows them in'
      'its window and keeps them on your computer,'
      'so the same disc is not looked up twice. If'
      'the service holds no names for a disc, you'
      'may type them yourself and, if you choose'
      'to, send them to the service so that other'
      'users of the same disc can see them.'
      'Nothing is sent unless you press the Send'
      'button in the disc window. The names you'
      'send are checked by the service before they'
      'are shown to others, and you can ask for'
      'them to be removed at any time.'
      ''
      'Sonabird32 can also check, at most once a'
      'week, whether a newer version of the'
      'program is available. For this check it'
      'sends the version number of the installed'
      'program and the language of your system. It'
      'does not download or install anything'
      'without asking you first. When a newer'
      'version exists, Sonabird32 shows a short'
      'note with a link to the page that describes'
      'it; you decide whether to visit that page.'
      ''
      'PRIVACY STATEMENT'
      ''
      'Sonabird32 does not send your name, your'
      'e-mail address, the names of your files or'
      'any other personal information over the'
      'Internet. The disc identifiers and version'
      'checks described above carry no information'
      'that identifies you or your computer. The'
      'servers that answer them keep no record'
      'that links a request to the address it came'
      'from for longer than is needed to answer'
      'it.'
      ''
      'You can turn off the disc look-up and the'
      'version check at any time on the Internet'
      'page of the Options window. With both'
      'turned off, Sonabird32 never opens a'
      'connection to the Internet. Sonabird32 then'
      'shows the tracks of a disc by their numbers'
      'only, and every other part of the program'
      'works as before. If your computer reaches'
      'the Internet through a proxy server,'
      'Sonabird32 uses the proxy settings of your'
      'system; it does not store passwords of'
      'proxy servers. Where a proxy server asks'
      'for a user name and password, Sonabird32'
      'asks you for them each time and forgets'
      'them when the program ends.'
      ''
      'LEGAL NOTICE'
      ''
      'Please read this License Agreement'
      'carefully before installing or using'
      'Sonabird32. It is a legal agreement between'
      'you, either an individual or a single'
      'entity, and the Licensor, the maker of'
      'Sonabird32. By installing, copying or'
      'otherwise using the Software you agree to'
      'be bound by the terms of this Agreement. If'
      'you do not agree to these terms, do not'
      'install or use the Software: click the'
      'Cancel button now and the installation will'
      'end without changing your computer. Keep a'
      'copy of this Agreement with your records;'
      'you can read it again at any time in the'
      'folder where the Software is installed.'
      ''
      'Sonabird32, its program files, libraries,'
      'pictures, sounds, texts and the'
      'documentation that comes with them'
      '(together the "Software") are protected by'
      'copyright laws and international copyright'
      'treaties, as well as by other laws and'
      'treaties on intellectual property. The'
      'Software is licensed, not sold. The'
      'Licensor keeps all rights that this'
      'Agreement does not expressly grant to you.'
      'Title to the Software and to all copies of'
      'it stays with the Licensor.'
      ''
      'LICENSE TERMS'
      ''
      '1. LICENSE. The Licensor grants you a non-'
      'exclusive, non-transferable license to'
      'install and use one copy of the Software on'
      'one computer at a time. You may make one'
      'copy of the Software for backup or archival'
      'purposes only. You may not rent, lease or'
      'lend the Software, and you may not make it'
      'available to others over a network on which'
      'more than one computer could use it at the'
      'same time. A license for each computer is'
      'required if the Software is installed on'
      'more than one computer, also when the'
      'computers belong to one person or one'
      'household. The Software may be used by any'
      'person who is allowed to use the computer'
      'on which it is installed.'
      ''
      '2. AUTHORISED USE. You may use the Software'
      'only to play, record and organise audio'
      'material that you own or that you are'
      'otherwise allowed to use. You are'
      'responsible for complying with the'
      'copyright laws that apply to the recordings'
      'you play, copy or convert with the'
      'Software. You may not reverse engineer,'
      'decompile or disassemble the Software,'
      'except and only to the extent that'
      'applicable law expressly permits it despite'
      'this limitation. You may not remove or'
      'change any notice of copyright, trade mark'
      'or other right that the Software shows or'
      'contains. You may not use the Software to'
      'make copies of material for sale or for'
      'distribution to the public, and you may not'
      'combine the Software with other programs in'
      'a way that makes it part of another'
      'product.'
      ''
      '3. TERM. This license is effective until'
      'terminated. You may terminate it at any'
      'time by removing the Software from your'
      'computer and destroying all copies of it.'
      'The license ends at once, without notice'
      'from the Licensor, if you fail to comply'
      'with any of its terms. When the license'
      'ends you must remove the Software from your'
      'computer and destroy every copy of it in'
      'your possession. The sections on'
      'warranties, limitation of remedies and'
      'general provisions survive the end of the'
      'license. Ending the license does not'
      'entitle you to a refund of any price you'
      'paid for the Software.'
      ''
      '4. LIMITED WARRANTY. The Licensor warrants'
      'that the Software will perform'
      'substantially in accordance with the'
      'accompanying documentation for a period of'
      'ninety (90) days from the date on which you'
      'first installed it. Any implied warranties'
      'on the Software are limited to the same'
      'ninety (90) days, where the law allows such'
      'a limitation. Some countries and states do'
      'not allow limitations on how long an'
      'implied warranty lasts, so the above'
      'limitation may not apply to you. This'
      'limited warranty gives you specific legal'
      'rights, and you may also have other rights,'
      'which vary from one country or state to'
      'another.'
      ''
      '5. DISCLAIMER OF OTHER WARRANTIES. Except'
      'for the limited warranty above, the'
      'Software is provided "as is", without any'
      'warranty of any kind. To the maximum extent'
      'permitted by applicable law, the Licensor'
      'disclaims all other warranties and'
      'conditions, either express or implied,'
      'including but not limited to implied'
      'warranties of merchantability, fitness for'
      'a particular purpose, title and non-'
      'infringement. The Licensor does not warrant'
      'that the Software will meet your'
      'requirements, that it will work without'
      'interruption or error, or that the disc'
      'information it shows will be complete or'
      'correct. No oral or written information or'
      'advice given by the Licensor, its dealers,'
      'distributors, agents or employees shall'
      'create a warranty or in any way increase'
      'the scope of this warranty, and you may not'
      'rely on any such information or advice.'
      ''
      '6. LIMITATION OF REMEDIES. The entire'
      'liability of the Licensor and your'
      'exclusive remedy under the limited warranty'
      'shall be, at the Licensor''s option, either'
      'the return of the price paid, if any, or'
      'the repair or replacement of the Software'
      'that does not meet the limited warranty and'
      'that is returned to the Licensor with a'
      'copy of your receipt. Any replacement'
      'Software will be warranted for the rest of'
      'the original warranty period or thirty (30)'
      'days, whichever is longer. This remedy is'
      'void if the failure of the Software has'
      'resulted from accident, abuse or'
      'misapplication. In no event shall the'
      'Licensor be liable for any damages'
      'whatsoever, including without limitation'
      'damages for loss of business profits,'
      'business interruption, loss of data or any'
      'other loss, arising out of the use of or'
      'the inability to use the Software, even if'
      'the Licensor has been advised of the'
      'possibility of such damages. Because some'
      'countries and states do not allow the'
      'exclusion or limitation of liability for'
      'consequential or incidental damages, the'
      'above limitation may not apply to you. In'
      'any case, the entire liability of the'
      'Licensor under any provision of this'
      'Agreement shall be limited to the amount'
      'actually paid by you for the Software.'
      ''
      '7. GENERAL PROVISIONS. You may transfer the'
      'Software and your rights under this'
      'Agreement permanently to another person,'
      'provided that you keep no copies, that you'
      'transfer all of the Software including the'
      'documentation and this Agreement, and that'
      'the recipient agrees to the terms of this'
      'Agreement. If the Software is an upgrade,'
      'any transfer must include all prior'
      'versions of the Software. Any other'
      'transfer is void. This Agreement is'
      'governed by the laws of the country in'
      'which you acquired the Software. If any'
      'provision of this Agreement is held to be'
      'unenforceable, the remaining provisions'
      'shall remain in full force and effect. You'
      'agree that the Software will not be'
      'shipped, transferred or exported into any'
      'country or used in any manner prohibited by'
      'the export laws, restrictions or'
      'regulations that apply to it. A failure or'
      'delay of the Licensor in exercising any'
      'right under this Agreement is not a waiver'
      'of that right.'
      ''
      '8. ENTIRE CONTRACT. This Agreement is the'
      'entire agreement between you and the'
      'Licensor relating to the Software and the'
      'support services, if any. It supersedes all'
      'prior or contemporaneous oral or written'
      'communications, proposals and'
      'representations with respect to the'
      'Software or any other subject matter'
      'covered by this Agreement. To the extent'
      'that the terms of any policy or programme'
      'of the Licensor for support services'
      'conflict with the terms of this Agreement,'
      'the terms of this Agreement shall prevail.'
      'No amendment to or change of this Agreement'
      'will be binding unless it is in writing and'
      'signed by a duly authorised representative'
      'of the Licensor.'
      ''
      'Should you have any questions concerning'
      'this Agreement, please write to the'
      'Licensor at the address given in the'
      'documentation that came with the Software.')
    ReadOnly = True
    ScrollBars = ssVertical
    TabOrder = 3
  end
  object Label8: TTranslateLabel
    Left = 144
    Top = 252
    Width = 318
    Height = 6
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object Label2: TTranslateLabel
    Left = 144
    Top = 258
    Width = 318
    Height = 54
    Caption = 'By clicking on the Next button below, you agree to all terms stated in the License Agreement. You may cancel the installation by clicking on the Cancel button.'
    WordWrap = True
    GLID = 3
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 327
    Width = 75
    Height = 33
    Caption = '< Previous'
    TabOrder = 0
    OnClick = BackBtnClick
    GLID = 4
  end
  object ProceedBtn: TTranslateBitBtn
    Left = 288
    Top = 327
    Width = 75
    Height = 33
    Caption = 'Next >'
    Default = True
    TabOrder = 1
    OnClick = ProceedBtnClick
    GLID = 5
  end
  object CancelBtn: TTranslateBitBtn
    Left = 368
    Top = 327
    Width = 89
    Height = 33
    Cancel = True
    Caption = 'Cancel'
    TabOrder = 2
    OnClick = CancelBtnClick
    GLID = 6
  end
end
